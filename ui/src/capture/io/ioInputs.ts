// What the input/output row, dialog and check read of a tab.
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import type { InputSettings } from "../probe/inputSettings";
import { ioCheck } from "./ioCheck";

export const ioCapsOf = (view: WorkspaceView) => view.conn.device.capabilities().channel_io;

export const pairsOf = (view: WorkspaceView) => view.conn.device.capabilities().differential_pairs;

export function channelLooks(view: WorkspaceView): { label: string; color: string }[] {
  return view.conn.channels().map((c) => ({ label: c.ch_label || `CH${c.index + 1}`, color: c.color }));
}

/** The tab's input/output check, as the start flow runs it. */
export function tabIoCheck(view: WorkspaceView, s: InputSettings): string | null {
  const caps = ioCapsOf(view);
  return ioCheck({
    hasIo: caps !== null,
    openDrain: caps?.open_drain ?? false,
    operation: s.operation,
    pairs: pairsOf(view),
    differential: s.differential,
    channelIo: s.channelIo,
    labels: channelLooks(view).map((c) => c.label),
  });
}

// A channel's label as the capture panels show it.
import type { WorkspaceView } from "../../viewmodel/workspaceView";

/** The channel's label, else "CH" and its number counted from 1. */
export function channelLabelOf(v: WorkspaceView, index: number): string {
  return v.conn.channels().find((c) => c.index === index)?.ch_label || `CH${index + 1}`;
}

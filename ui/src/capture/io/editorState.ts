// Which input editor a tab shows: the probe dialog of one port, or the input/output dialog.
import { createSignal, type Signal } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";

export type ProbeOpen = { port: number; detectedFirst: boolean };
type State = { probe: Signal<ProbeOpen | null>; io: Signal<boolean> };

const states = new WeakMap<WorkspaceView, State>();

export function editorState(view: WorkspaceView): State {
  let s = states.get(view);
  if (!s) {
    s = { probe: createSignal<ProbeOpen | null>(null), io: createSignal(false) };
    states.set(view, s);
  }
  return s;
}

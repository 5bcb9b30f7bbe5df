// Which tab's trigger editor is open, on which engine; and the page-wide trigger clipboard.
import { createSignal } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import type { TriggerClip } from "./fitPaste";

export type Engine = "A" | "B";

const [editing, setEditing] = createSignal<{ view: WorkspaceView; engine: Engine } | null>(null);
export { editing };

export function openTriggerEditor(view: WorkspaceView, engine: Engine): void {
  setEditing({ view, engine });
}

export const closeTriggerEditor = () => setEditing(null);

const [clip, setClip] = createSignal<TriggerClip | null>(null);
/** The copied definition with the channel labels of its tab; lost on reload. */
export const triggerClip = clip;
export const copyTrigger = (c: TriggerClip) => setClip(c);

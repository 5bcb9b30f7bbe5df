// Closing a tab from the tab bar or the shortcut: a joined tab asks whether to
// close it on the server too, a tab with unsaved changes whether to save, and
// only then are its tear-off windows and the tab closed.
import { ask } from "../kit/prompt";
import { closeAllTearOffs } from "./tearoff";
import type { TabEntry } from "./tabs";
import { joinedPrompt, unsavedPrompt } from "./closeTexts";

export type CloseDeps = {
  closeTab: (id: number, onServer: boolean) => void;
  save: (t: TabEntry) => Promise<boolean>;
  ask?: typeof ask;
};

/** The unsaved-changes question of one tab: true when the tab may go (saved, or its changes let go). */
export async function letGoOfChanges(t: TabEntry, deps: Pick<CloseDeps, "save" | "ask">): Promise<boolean> {
  if (!t.view.conn.files.fileState().dirty) return true;
  const a = await (deps.ask ?? ask)(unsavedPrompt(t.view.name));
  if (a === "cancel") return false;
  return a === "discard" || (await deps.save(t));
}

/** Runs the close flow; resolves true when the tab was closed. */
export async function closeTabFlow(t: TabEntry, deps: CloseDeps): Promise<boolean> {
  const asking = deps.ask ?? ask;
  if (t.joined) {
    const a = await asking(joinedPrompt(t.view.name, t.view.capture.isCapturing()));
    if (a === "cancel") return false;
    if (a === "leave") {
      closeAllTearOffs(t);
      deps.closeTab(t.id, false);
      return true;
    }
  }
  if (!(await letGoOfChanges(t, deps))) return false;
  closeAllTearOffs(t);
  deps.closeTab(t.id, true);
  return true;
}

// The workspace file actions: open (from a dialog, a path, the recent list,
// start-up or a drop) and save (in place or under a new name), with their questions.
import { addRecentFile, removeRecentFile } from "../settings/history";
import { folderOf, pickWorkspaceSavePath, pickWorkspaceToOpen, inDesktop } from "../host";
import { NO_ANSWER } from "../link/target";
import { showMessage } from "../shell/notice";
import { askApplyOverlay, askOverwriteLegacy } from "./savePrompts";
import { fileTabName } from "../shell/deviceProfile";
import type { WorkspaceView } from "../viewmodel/workspaceView";

/** What opening needs of the tab list: open a path in a tab, answering an error text or null. */
export type FileOpener = { openFile: (path: string, name?: string) => Promise<string | null> };

export type FileEnv = {
  /** The dialogs open in `folder` when given, else where the desktop program chooses. */
  pickOpen: (folder: string | null) => Promise<string | null>;
  pickSave: (name: string, folder: string | null) => Promise<string | null>;
  inDesktop: () => boolean;
  message: (title: string, text: string) => void;
};

export const realFileEnv: FileEnv = {
  pickOpen: pickWorkspaceToOpen,
  pickSave: pickWorkspaceSavePath,
  inDesktop,
  message: showMessage,
};

const NO_SAVE_DIALOG =
  "A page in a browser has no file dialog, so it cannot ask where to save this workspace: nothing was saved. Save it in the Quarvel desktop program; a workspace opened from a file is saved back to that file with Save.";

/**
 * Opens a workspace file, asking for it without a path (in the folder of
 * `nearFile`, the current workspace's file, when there is one); errors are
 * shown, not returned.
 */
export async function openWorkspaceFile(
  tabs: FileOpener,
  path?: string,
  name?: string,
  env: FileEnv = realFileEnv,
  nearFile: string | null = null,
): Promise<void> {
  if (!path) {
    if (!env.inDesktop()) {
      // A browser has no file dialog; say so rather than do nothing.
      env.message("Open workspace", "A page in a browser has no file dialog. Open workspace files in the Quarvel desktop program, or from the Recent list.");
      return;
    }
    const picked = await env.pickOpen(folderOf(nearFile));
    if (!picked) return;
    path = picked;
  }
  const err = await tabs.openFile(path, name);
  if (err) {
    env.message("Cannot open this file", `${path}\n\n${err}`);
    if (err !== NO_ANSWER) removeRecentFile(path);
    return;
  }
  addRecentFile(path);
}

/** The paths of a drop that are workspace files (any case of the extension). */
export const workspacePaths = (paths: readonly string[]) => paths.filter((p) => /\.quarv$/i.test(p));

/**
 * Saves a workspace: true when it was written, false when the user cancelled
 * or saving failed (the failure itself is reported by the tab).
 */
export async function saveWorkspace(view: WorkspaceView, saveAs: boolean, env: FileEnv = realFileEnv): Promise<boolean> {
  if (view.conn.overlay.overlay().channels.length > 0) {
    const a = await askApplyOverlay();
    if (a === "cancel") return false;
    if (a === "apply" && (await view.conn.overlay.applyOverlay())) return false;
  }
  const state = view.conn.files.fileState();
  let target: string | null = null;
  if (!saveAs && state.path) {
    target = state.path;
    if (state.legacy) {
      const a = await askOverwriteLegacy(state.path);
      if (a === "cancel") return false;
      if (a === "copy") target = null;
    }
  }
  if (!target) {
    if (!env.inDesktop()) {
      // Nothing can ask where to write: say so, and nothing is closed on the strength of it.
      env.message(saveAs ? "Save workspace as" : "Save workspace", NO_SAVE_DIALOG);
      return false;
    }
    const name = state.path ? fileTabName(state.path) : view.name;
    target = await env.pickSave(name, folderOf(state.path));
    if (!target) return false;
  }
  if (await view.saveTo(target)) return false;
  addRecentFile(target);
  return true;
}

/** "Save" is offered for a tab whose file is dirty or has a path. */
export const canSave = (view: WorkspaceView | null) => !!view && (view.conn.files.fileState().dirty || view.conn.files.fileState().path !== null);

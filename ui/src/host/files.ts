// The desktop program's file dialogs, file writing and the system's file opener.
import { host, type FileFilter, type HostApi } from "./bridge";

const WORKSPACE_FILTER = [{ name: "Quarvel workspace", extensions: ["quarv"] }];

/** A dialog's answer; null when it is cancelled or fails, or outside the desktop. */
async function pick(dialog: (h: HostApi) => Promise<string | null>): Promise<string | null> {
  const h = host();
  if (!h) return null;
  try {
    return await dialog(h);
  } catch {
    return null;
  }
}

/** The folder of a file's path; null for none or a bare name. */
export function folderOf(path: string | null | undefined): string | null {
  if (!path) return null;
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at > 0 ? path.slice(0, at) : at === 0 ? path.slice(0, 1) : null;
}

// A bare name lets the desktop program open the dialog in the last folder used.
const inFolder = (folder: string | null, name: string) => (folder ? `${folder.replace(/[\\/]+$/, "")}/${name}` : name);

/** The open dialog for a workspace, in `folder` when given (the current workspace's). */
export const pickWorkspaceToOpen = (folder: string | null = null) =>
  pick((h) => h.openDialog({ filters: WORKSPACE_FILTER, ...(folder ? { defaultPath: folder } : {}) }));

/** The save dialog for a workspace, in `folder` when given (the folder of its own file). */
export const pickWorkspaceSavePath = (name: string, folder: string | null = null) =>
  pick((h) => h.saveDialog({ defaultPath: inFolder(folder, `${name}.quarv`), filters: WORKSPACE_FILTER }));

export const pickCsvSavePath = (name: string, folder: string | null = null) =>
  pick((h) => h.saveDialog({ defaultPath: inFolder(folder, `${name}.csv`), filters: [{ name: "CSV file", extensions: ["csv"] }] }));

/** The save dialog for a PNG image; rejects with the dialog's error, null when cancelled or outside the desktop. */
export async function pickPngSavePath(name: string): Promise<string | null> {
  const h = host();
  if (!h) return null;
  return h.saveDialog({ defaultPath: name, filters: [{ name: "PNG image", extensions: ["png"] }] });
}

/** The path a script's form item asks for: a file to save, a file to open, or a folder; null when cancelled or outside the desktop. */
export function pickFormPath(kind: "file_save" | "file_load" | "directory", filter: FileFilter | null, current: string): Promise<string | null> {
  const filters = filter ? [filter] : [];
  return pick(async (h) => {
    if (kind === "file_save") return h.saveDialog({ defaultPath: current, filters });
    const picked = await h.invoke("plugin:dialog|open", { filters, multiple: false, directory: kind === "directory" });
    return typeof picked === "string" ? picked : null;
  });
}

/** Opens a path with the system's default program (a folder in the file manager); nothing outside the desktop. */
export async function openPathWithSystem(path: string): Promise<void> {
  const h = host();
  if (!h || !path) return;
  await h.invoke("plugin:opener|open_path", { path }).catch((e) => console.error("could not open", path, e));
}

/** Shows a path selected in its folder; nothing outside the desktop. */
export async function revealPath(path: string): Promise<void> {
  const h = host();
  if (!h || !path) return;
  await h.invoke("plugin:opener|reveal_item_in_dir", { path }).catch((e) => console.error("could not reveal", path, e));
}

/** Writes a file the user chose in a dialog; rejects with the desktop's error. */
export async function writeFileBytes(path: string, bytes: Uint8Array): Promise<void> {
  const h = host();
  if (!h) throw new Error("files can only be written in the desktop program");
  await h.invoke("plugin:fs|write_file", { path, data: Array.from(bytes) });
}

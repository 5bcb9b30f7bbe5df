// A tear-off popup of a plain browser is opened without an opener, so that the browser gives it a
// thread of its own instead of the main window's. The main window then holds no handle on it:
// the popup holds a Web Lock named after its window for as long as it lives (the browser lets go
// of it when the window goes, however it goes), and it closes itself when a main window of its
// workspace asks over the view link.
import { onViewLink } from "./viewLink";

const PREFIX = "quarvel-view-window:";

type LockManager = {
  request(name: string, grant: () => Promise<void>): Promise<void>;
  query(): Promise<{ held?: { name?: string }[] }>;
};

function lockManager(): LockManager | null {
  if (typeof navigator === "undefined") return null;
  return (navigator as unknown as { locks?: LockManager }).locks ?? null;
}

/** The window names of the popups alive now in this origin; null when the browser cannot tell. */
export async function livePopups(): Promise<Set<string> | null> {
  const locks = lockManager();
  if (!locks) return null;
  const { held = [] } = await locks.query();
  return new Set(held.flatMap((l) => (l.name?.startsWith(PREFIX) ? [l.name.slice(PREFIX.length)] : [])));
}

/** The message a main window sends to close the popup of that window name. */
export const closeRequest = (windowName: string) => ({ closeWindow: windowName });

/**
 * In the popup: holds its lock and closes on a request naming this window in its workspace
 * (`wsId`, -1 for a popup opened before the workspace had an id). Returns the release.
 */
export function holdPresence(windowName: string, wsId: number, close: () => void): () => void {
  let release: () => void = () => {};
  const held = new Promise<void>((r) => (release = r));
  void lockManager()
    ?.request(PREFIX + windowName, () => held)
    .catch(() => {});
  const off = onViewLink((msg) => {
    if (msg.wsId === wsId && msg.closeWindow === windowName) close();
  });
  return () => {
    off();
    release();
  };
}

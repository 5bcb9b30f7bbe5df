// The only module that knows of the desktop program. It injects `window.__QUARVEL_HOST__`
// before the page loads; in a plain browser the object is absent and every
// desktop step is skipped.

export type HostApi = {
  /** Runs a named desktop command; rejects with the command's error text. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Listens to a desktop event for the page's life; returns the unsubscribe. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** Sends an event to every window of the desktop program. */
  emit(event: string, payload: unknown): void;
  /** Shows and focuses the current window. */
  showWindow(): Promise<void>;
  /** The open / save dialogs: a path, or null when cancelled. */
  openDialog?(opts: { filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
  saveDialog?(opts: { defaultPath: string; filters: { name: string; extensions: string[] }[] }): Promise<string | null>;
};

declare global {
  interface Window {
    __QUARVEL_HOST__?: HostApi;
  }
}

export function host(): HostApi | null {
  const h = typeof window !== "undefined" ? window.__QUARVEL_HOST__ : undefined;
  return h && typeof h.invoke === "function" ? h : null;
}

export function inDesktop(): boolean {
  return host() !== null;
}

/** A desktop command whose failure counts as the fallback value. */
export async function invokeOr<T>(command: string, args: Record<string, unknown> | undefined, fallback: T): Promise<T> {
  const h = host();
  if (!h) return fallback;
  try {
    return (await h.invoke(command, args)) as T;
  } catch {
    return fallback;
  }
}

const WORKSPACE_FILTER = [{ name: "Quarvel workspace", extensions: ["quarv"] }];

export async function pickWorkspaceToOpen(): Promise<string | null> {
  const h = host();
  if (!h?.openDialog) return null;
  try {
    return await h.openDialog({ filters: WORKSPACE_FILTER });
  } catch {
    return null;
  }
}

export async function pickWorkspaceSavePath(name: string): Promise<string | null> {
  const h = host();
  if (!h?.saveDialog) return null;
  try {
    return await h.saveDialog({ defaultPath: `${name}.quarv`, filters: WORKSPACE_FILTER });
  } catch {
    return null;
  }
}

export async function pickCsvSavePath(name: string): Promise<string | null> {
  const h = host();
  if (!h?.saveDialog) return null;
  try {
    return await h.saveDialog({ defaultPath: `${name}.csv`, filters: [{ name: "CSV file", extensions: ["csv"] }] });
  } catch {
    return null;
  }
}

// The only module that knows of the desktop program. It injects `window.__QUARVEL__`
// before the page loads; in a plain browser the object is absent and every
// desktop step is skipped.

/** What the desktop program injects into its own page. */
type Injected = {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: { event: string; payload: unknown; id: number }) => void): Promise<() => void>;
  once(event: string, handler: (e: { event: string; payload: unknown; id: number }) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
  readonly label: string;
};

type FileFilter = { name: string; extensions: string[] };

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
  openDialog(opts: { filters: FileFilter[] }): Promise<string | null>;
  saveDialog(opts: { defaultPath: string; filters: FileFilter[] }): Promise<string | null>;
};

declare global {
  interface Window {
    __QUARVEL__?: Injected;
  }
}

const pathOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

function wrap(raw: Injected): HostApi {
  return {
    invoke: (command, args) => raw.invoke(command, args),
    listen(event, handler) {
      // The desktop answers the unsubscribe later; one asked for before then still counts.
      let off: (() => void) | null = null;
      let dropped = false;
      raw
        .listen(event, (e) => handler(e.payload))
        .then((f) => (dropped ? f() : (off = f)))
        .catch((e) => console.error("could not listen to", event, e));
      return () => {
        dropped = true;
        off?.();
      };
    },
    emit(event, payload) {
      raw.emit(event, payload).catch((e) => console.error("could not send", event, e));
    },
    async showWindow() {
      await raw.invoke("plugin:window|show");
      await raw.invoke("plugin:window|set_focus");
    },
    async openDialog(opts) {
      return pathOrNull(await raw.invoke("plugin:dialog|open", { filters: opts.filters, multiple: false, directory: false }));
    },
    async saveDialog(opts) {
      return pathOrNull(await raw.invoke("plugin:dialog|save", { defaultPath: opts.defaultPath, filters: opts.filters }));
    },
  };
}

let cached: { raw: Injected; api: HostApi } | null = null;

export function host(): HostApi | null {
  const raw = typeof window !== "undefined" ? window.__QUARVEL__ : undefined;
  if (!raw || typeof raw.invoke !== "function") return null;
  if (cached?.raw !== raw) cached = { raw, api: wrap(raw) };
  return cached.api;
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
  if (!h) return null;
  try {
    return await h.openDialog({ filters: WORKSPACE_FILTER });
  } catch {
    return null;
  }
}

export async function pickWorkspaceSavePath(name: string): Promise<string | null> {
  const h = host();
  if (!h) return null;
  try {
    return await h.saveDialog({ defaultPath: `${name}.quarv`, filters: WORKSPACE_FILTER });
  } catch {
    return null;
  }
}

export async function pickCsvSavePath(name: string): Promise<string | null> {
  const h = host();
  if (!h) return null;
  try {
    return await h.saveDialog({ defaultPath: `${name}.csv`, filters: [{ name: "CSV file", extensions: ["csv"] }] });
  } catch {
    return null;
  }
}

/** The save dialog for a PNG image; rejects with the dialog's error, null when cancelled or outside the desktop. */
export async function pickPngSavePath(name: string): Promise<string | null> {
  const h = host();
  if (!h) return null;
  return h.saveDialog({ defaultPath: name, filters: [{ name: "PNG image", extensions: ["png"] }] });
}

/** The path a script's form item asks for: a file to save, a file to open, or a folder; null when cancelled or outside the desktop. */
export async function pickFormPath(kind: "file_save" | "file_load" | "directory", filter: FileFilter | null, current: string): Promise<string | null> {
  const h = host();
  if (!h) return null;
  const filters = filter ? [filter] : [];
  try {
    if (kind === "file_save") return await h.saveDialog({ defaultPath: current, filters });
    const picked = await h.invoke("plugin:dialog|open", { filters, multiple: false, directory: kind === "directory" });
    return typeof picked === "string" ? picked : null;
  } catch {
    return null;
  }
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

/** Closing the main window now only calls `handler`; nothing happens in a plain browser. */
export function armQuitGuard(handler: () => void): void {
  const h = host();
  if (!h) return;
  h.listen("app://quit-requested", () => handler());
  h.invoke("arm_quit_guard").catch(() => {});
}

export async function quitApp(): Promise<void> {
  await invokeOr("quit_app", undefined, null);
}

/** The workspace file named on the desktop program's command line, if any. */
export async function startupFile(): Promise<string | null> {
  const v = await invokeOr<unknown>("startup_file", undefined, null);
  return typeof v === "string" && v !== "" ? v : null;
}

/** Closes this window: the desktop window through the framework, else the browser window. */
export async function closeCurrentWindow(): Promise<void> {
  const h = host();
  if (!h) return window.close();
  await h.invoke("plugin:window|close").catch((e) => console.error("could not close the window:", e));
}

/** The desktop program's updater; null in a plain browser. */
export function desktopUpdater(): {
  installKind(): Promise<unknown>;
  download(url: string, sha256: string): Promise<string>;
  apply(path: string): Promise<string>;
  restart(): Promise<void>;
  quit(): Promise<void>;
  onProgress(handler: (received: number, total: number) => void): () => void;
} | null {
  const h = host();
  if (!h) return null;
  const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return {
    installKind: () => h.invoke("update_install_kind"),
    download: async (url, sha256) => String(await h.invoke("update_download", { url, sha256 })),
    apply: async (path) => String(await h.invoke("update_apply", { path })),
    restart: async () => void (await h.invoke("restart_app")),
    quit: async () => void (await h.invoke("update_quit")),
    onProgress: (handler) =>
      h.listen("update://progress", (p) => {
        const o = p && typeof p === "object" ? (p as Record<string, unknown>) : {};
        handler(num(o.received), num(o.total));
      }),
  };
}

/** Opens an http(s) address outside the program: the system's browser, or a new tab in a plain browser. */
export async function openExternalUrl(url: string): Promise<void> {
  const h = host();
  if (!h) {
    window.open(url, "_blank", "noopener");
    return;
  }
  await h.invoke("plugin:opener|open_url", { url }).catch((e) => console.error("could not open", url, e));
}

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
  await h.invoke("plugin:opener|open_url", { url }).catch((e) => {
    console.error("could not open", url, e);
    window.open(url, "_blank", "noopener");
  });
}

// ---- the window of this page

/** The label of this window in the desktop program ("main", "view-…"); null in a plain browser. */
export function windowLabel(): string | null {
  const raw = typeof window !== "undefined" ? window.__QUARVEL__ : undefined;
  return raw && typeof raw.label === "string" ? raw.label : null;
}

/** Window buttons of the frameless window: the framework's window calls, else the browser window's close. */
export const windowButtons = {
  minimize: () => void invokeOr("plugin:window|minimize", undefined, null),
  toggleMaximize: () => void invokeOr("plugin:window|toggle_maximize", undefined, null),
  isMaximized: () => invokeOr<boolean>("plugin:window|is_maximized", undefined, false).then((v) => v === true),
  close: () => void closeCurrentWindow(),
};

const NOT_DRAGGING = "button, input, select, textarea, a, [data-no-drag]";

/**
 * Presses on an element marked `data-drag-region` (not on a control inside it)
 * move the frameless desktop window; a double press toggles maximised.
 */
export function installDragRegion(doc: Document = document): () => void {
  const press = (e: MouseEvent) => {
    if (e.button !== 0 || !host()) return;
    const el = e.target as HTMLElement | null;
    if (!el?.closest || !el.closest("[data-drag-region]") || el.closest(NOT_DRAGGING)) return;
    if (e.detail >= 2) return windowButtons.toggleMaximize();
    void invokeOr("plugin:window|start_dragging", undefined, null);
  };
  doc.addEventListener("mousedown", press);
  return () => doc.removeEventListener("mousedown", press);
}

// ---- other windows of the program (tear-off view windows)

export type XY = { x: number; y: number };
const xyOf = (v: unknown): XY | null => {
  const o = v && typeof v === "object" ? (v as Record<string, unknown>) : null;
  return o && typeof o.x === "number" && typeof o.y === "number" ? { x: o.x, y: o.y } : null;
};
const sizeOf = (v: unknown): { width: number; height: number } | null => {
  const o = v && typeof v === "object" ? (v as Record<string, unknown>) : null;
  return o && typeof o.width === "number" && typeof o.height === "number" ? { width: o.width, height: o.height } : null;
};

export const desktopWindows = {
  /** Creates a hidden web-view window of the program's own page; rejects with the framework's error. */
  async create(label: string, url: string, title: string, width: number, height: number): Promise<void> {
    const h = host();
    if (!h) throw new Error("no desktop program");
    await h.invoke("plugin:webview|create_webview_window", {
      options: { label, url, title, width, height, decorations: false, visible: false },
    });
  },
  async exists(label: string): Promise<boolean> {
    const all = await invokeOr<unknown>("plugin:window|get_all_windows", undefined, []);
    return Array.isArray(all) && all.includes(label);
  },
  show: async (label: string) => {
    await invokeOr("plugin:window|show", { label }, null);
    await invokeOr("plugin:window|set_focus", { label }, null);
  },
  close: (label: string) => host()!.invoke("plugin:window|close", { label }),
  outerPosition: async (label?: string) => xyOf(await invokeOr("plugin:window|outer_position", label ? { label } : undefined, null)),
  innerPosition: async (label?: string) => xyOf(await invokeOr("plugin:window|inner_position", label ? { label } : undefined, null)),
  innerSize: async (label?: string) => sizeOf(await invokeOr("plugin:window|inner_size", label ? { label } : undefined, null)),
  scaleFactor: async (label?: string) => {
    const v = await invokeOr<unknown>("plugin:window|scale_factor", label ? { label } : undefined, 1);
    return typeof v === "number" && v > 0 ? v : 1;
  },
  setPosition: (pos: XY, label?: string) => invokeOr("plugin:window|set_position", { ...(label ? { label } : {}), value: pos }, null),
  cursor: async () => xyOf(await invokeOr("plugin:window|cursor_position", undefined, null)),
  /** Answers once the left button is up: true when it was down at the call. */
  waitPointerRelease: async () => (await invokeOr<unknown>("wait_pointer_release", undefined, false)) === true,
  /** Ends of windows the program reports: created, destroyed. */
  onLifecycle(handler: (what: "created" | "destroyed", label: string) => void): () => void {
    const h = host();
    if (!h) return () => {};
    const take = (what: "created" | "destroyed") => (p: unknown) => {
      const label = p && typeof p === "object" ? (p as { label?: unknown }).label : null;
      if (typeof label === "string") handler(what, label);
    };
    const a = h.listen("window://created", take("created"));
    const b = h.listen("window://destroyed", take("destroyed"));
    return () => {
      a();
      b();
    };
  },
  /** Moves of this window, in physical pixels. */
  onMoved(handler: (pos: XY) => void): () => void {
    const h = host();
    if (!h) return () => {};
    return h.listen("window://moved", (p) => {
      const pos = xyOf(p);
      if (pos) handler(pos);
    });
  },
};

/** Paths of files dropped on the desktop window; nothing in a plain browser. */
export function onFilesDropped(handler: (paths: string[]) => void): () => void {
  const h = host();
  if (!h) return () => {};
  return h.listen("window://file-drop", (p) => {
    const paths = p && typeof p === "object" ? (p as { paths?: unknown }).paths : null;
    if (Array.isArray(paths)) handler(paths.filter((x): x is string => typeof x === "string"));
  });
}

// ---- opening with the system and the host's own information

export type HostInfo = { os: string; webview: string; framework: string };
let hostInfoAsked: Promise<HostInfo> | null = null;
/** The desktop program's `host_info`, asked at most once per page; empty outside it or on failure. */
export function hostInfo(): Promise<HostInfo> {
  if (!hostInfoAsked) {
    const empty = { os: "", webview: "", framework: "" };
    hostInfoAsked = !host()
      ? Promise.resolve(empty)
      : invokeOr<unknown>("host_info", undefined, null).then((v) => {
          const o = v && typeof v === "object" ? (v as Record<string, unknown>) : {};
          const s = (x: unknown) => (typeof x === "string" ? x : "");
          return { os: s(o.os), webview: s(o.webview), framework: s(o.webhost) };
        });
  }
  return hostInfoAsked;
}

/** The path of the licence notices file; null outside the desktop program or on failure. */
export async function thirdPartyNotices(): Promise<string | null> {
  const v = await invokeOr<unknown>("third_party_notices", undefined, null);
  return typeof v === "string" && v !== "" ? v : null;
}

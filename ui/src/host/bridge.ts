// The bridge to the desktop program: what it injects as `window.__QUARVEL__`
// before the page loads, wrapped once; absent in a plain browser.

/** What the desktop program injects into its own page. */
type Injected = {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: { event: string; payload: unknown; id: number }) => void): Promise<() => void>;
  once(event: string, handler: (e: { event: string; payload: unknown; id: number }) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
  readonly label: string;
};

export type FileFilter = { name: string; extensions: string[] };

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
  openDialog(opts: { filters: FileFilter[]; defaultPath?: string }): Promise<string | null>;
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
      const at = opts.defaultPath ? { defaultPath: opts.defaultPath } : {};
      return pathOrNull(await raw.invoke("plugin:dialog|open", { filters: opts.filters, multiple: false, directory: false, ...at }));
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

// The desktop program itself: the quit guard, the start-up file, the updater,
// links opened outside, and what it tells of itself.
import { host, invokeOr } from "./bridge";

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

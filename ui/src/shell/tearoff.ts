// Tear-off view windows: a view of a tab in a window of its own. In the
// desktop program a new web-view window labelled `view-…`; in a browser a
// popup. The registry knows each open window by `<tab id>:<view key>` and
// where the user last left it.
import { desktopWindows, inDesktop, type XY } from "../host";
import { panelTitle } from "./panels";
import type { TabEntry } from "./tabs";
import { closeRequest, livePopups } from "./popupPresence";
import { sendViewLink } from "./viewLink";

type Open = { close: () => void; alive: () => Promise<boolean> };
const open = new Map<string, Open>();
const lastPos = new Map<string, XY>();
let windowCounter = 0;
/** A popup that has not shown itself alive by then was refused or failed to start. */
const START_MS = 30000;

export const tearOffKey = (tab: TabEntry, view: string) => `${tab.id}:${view}`;
export const isTornOff = (tab: TabEntry, view: string) => open.has(tearOffKey(tab, view));

/** The view window's address: the page's own path with the tab's device, workspace and view. */
export function viewWindowUrl(tab: TabEntry, view: string, dragStart: boolean, path = location.pathname): string {
  const q = new URLSearchParams();
  q.set("ws", tab.deviceId);
  const wsId = tab.view.conn.workspaceId;
  let s = "?" + q.toString();
  if (wsId !== null) s += `&attach=${wsId}`;
  s += `&view=${encodeURIComponent(view)}&home=${tab.dock.placementOf(view) === "right" ? "right" : "bottom"}`;
  if (dragStart) s += "&tearoff=1";
  return path + s;
}

/** Clean-up once the window is gone, however it went: the key is forgotten and a `window` placement closes. */
function ended(tab: TabEntry, view: string): void {
  open.delete(tearOffKey(tab, view));
  if (tab.dock.placementOf(view) === "window") tab.dock.place({ [view]: "closed" });
}

export type TearOffEnv = {
  /** The main window's scale factor. */
  scale?: () => Promise<number>;
  windowOpen?: (url: string, name: string, features: string) => unknown;
  /** The window names of the popups alive now (see popupPresence). */
  livePopups?: () => Promise<Set<string> | null>;
  pollMs?: number;
  /** How long a popup may take to start before it counts as never opened. */
  startMs?: number;
};

/** Opens the view's tear-off window; nothing when the key already has one. */
export async function tearOff(tab: TabEntry, view: string, dragStart: boolean, env: TearOffEnv = {}): Promise<void> {
  const key = tearOffKey(tab, view);
  const current = open.get(key);
  if (current && (await current.alive())) return;
  // A popup the user closed before the poll saw it.
  if (current) open.delete(key);
  const url = viewWindowUrl(tab, view, dragStart);
  const title = `${tab.view.name} - ${panelTitle(view)}`;
  if (inDesktop()) {
    const label = `view-${view}-${tab.id}-${windowCounter++}`;
    let closing = false;
    const entry: Open = {
      alive: async () => true,
      close: () => {
        if (closing) return;
        closing = true;
        void (async () => {
          try {
            const pos = await desktopWindows.outerPosition(label);
            if (pos) lastPos.set(key, pos);
            await desktopWindows.close(label);
          } catch {
            // the window may already be gone
          }
          off();
          ended(tab, view);
        })();
      },
    };
    open.set(key, entry);
    const off = desktopWindows.onLifecycle((what, l) => {
      if (l !== label || what !== "destroyed") return;
      off();
      if (open.get(key) === entry) ended(tab, view);
    });
    try {
      await desktopWindows.create(label, url, title, 640, 440);
    } catch (e) {
      console.error("could not open the view window:", e);
      off();
      ended(tab, view);
      return;
    }
    tab.dock.place({ [view]: "window" });
    const scale = await (env.scale ?? (() => desktopWindows.scaleFactor()))();
    if (dragStart) {
      const c = await desktopWindows.cursor();
      if (c) await desktopWindows.setPosition({ x: Math.round(c.x - 110 * scale), y: Math.round(c.y - 14 * scale) }, label);
    } else {
      const p = lastPos.get(key);
      if (p) await desktopWindows.setPosition(p, label);
    }
    await desktopWindows.show(label);
    return;
  }
  // Without an opener the popup runs on a thread of its own: the main window's frames stay
  // smooth while it starts. It is then known only through its lock and the view link.
  const name = `quarvel-${key}`;
  const wsId = tab.view.conn.workspaceId ?? -1;
  (env.windowOpen ?? ((u, n, f) => window.open(u, n, f)))(url, name, "popup,noopener,width=640,height=440");
  const live = env.livePopups ?? livePopups;
  const startedAt = Date.now();
  let seen = false;
  const gone = async () => {
    const names = await live();
    if (!names) return false;
    if (names.has(name)) seen = true;
    else if (seen || Date.now() - startedAt > (env.startMs ?? START_MS)) return true;
    return false;
  };
  const poll = setInterval(() => {
    void gone().then((g) => {
      if (!g) return;
      clearInterval(poll);
      if (open.get(key) === entry) ended(tab, view);
    });
  }, env.pollMs ?? 400);
  const entry: Open = {
    alive: async () => !(await gone()),
    close: () => {
      clearInterval(poll);
      sendViewLink(wsId, closeRequest(name));
      ended(tab, view);
    },
  };
  open.set(key, entry);
  tab.dock.place({ [view]: "window" });
}

export function closeTearOff(tab: TabEntry, view: string): void {
  open.get(tearOffKey(tab, view))?.close();
}

export function closeAllTearOffs(tab: TabEntry): void {
  const prefix = `${tab.id}:`;
  for (const [key, o] of [...open]) if (key.startsWith(prefix)) o.close();
}

/** Every tear-off window of every tab (before switching servers). */
export function closeEveryTearOff(): void {
  for (const o of [...open.values()]) o.close();
}

// The view link between the page's windows: the desktop event "quarvel-view-link"
// in the desktop program, a BroadcastChannel of that name in a plain browser.
import { host } from "../host";

const NAME = "quarvel-view-link";
/** This window's id, made once per window. */
export const windowId = Math.random().toString(36).slice(2, 10);

let channel: BroadcastChannel | null = null;
function browserChannel(): BroadcastChannel | null {
  if (!channel && typeof BroadcastChannel !== "undefined") channel = new BroadcastChannel(NAME);
  return channel;
}

/** Sends a message to every other window; it carries the workspace id and this window's id. */
export function sendViewLink(wsId: number, body: Record<string, unknown>): void {
  const msg = { ...body, wsId, from: windowId };
  const h = host();
  if (h) h.emit(NAME, msg);
  else browserChannel()?.postMessage(msg);
}

/** Listens to the other windows' messages; returns the unsubscribe. */
export function onViewLink(handler: (msg: Record<string, unknown>) => void): () => void {
  // Only messages of the link's own shape: a workspace id and another window's id.
  const take = (m: unknown) => {
    if (!m || typeof m !== "object" || Array.isArray(m)) return;
    const o = m as Record<string, unknown>;
    if (typeof o.wsId !== "number" || typeof o.from !== "string" || o.from === windowId) return;
    handler(o);
  };
  const h = host();
  if (h) return h.listen(NAME, take);
  const c = browserChannel();
  if (!c) return () => {};
  const l = (e: MessageEvent) => take(e.data);
  c.addEventListener("message", l);
  return () => c.removeEventListener("message", l);
}

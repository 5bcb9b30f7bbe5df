// One window telling the others of a settings change.
import { host } from "../host";

type Message = { topic: string; from: string; payload: unknown };
const LINK = "quarvel-window-link";
const self = Math.random().toString(36).slice(2, 10);
const handlers = new Map<string, (payload: unknown) => void>();
let channel: BroadcastChannel | null = null;
let started = false;

function receive(m: unknown): void {
  const msg = m as Message;
  if (!msg || typeof msg !== "object" || msg.from === self) return;
  handlers.get(msg.topic)?.(msg.payload);
}

export function subscribeWindowLink(): void {
  if (started) return;
  started = true;
  const h = host();
  if (h) {
    h.listen(LINK, receive);
  } else if (typeof BroadcastChannel !== "undefined") {
    channel = new BroadcastChannel(LINK);
    channel.onmessage = (e) => receive(e.data);
  }
}

export function onWindowLink(topic: string, handler: (payload: unknown) => void): void {
  handlers.set(topic, handler);
}

export function postWindowLink(topic: string, payload: unknown): void {
  const msg: Message = { topic, from: self, payload };
  const h = host();
  if (h) h.emit(LINK, msg);
  else channel?.postMessage(msg);
}

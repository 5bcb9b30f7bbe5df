// The page window's control link over its socket: what is sent while the
// socket is down waits in order for it to open, and every JSON object that
// arrives is handed on. Its requests are paired by the control connection;
// the link says when each is written, so a request still queued waits through
// a reconnect while one written on a socket that closed is known to be lost.
import { realSockets, realTimers, type SocketFactory, type Timers } from "./requests";
import { SocketOwner } from "./socket";
import { decodeControlText, type ControlMsg, type ControlReply } from "../protocol/controlMessages";

export type ControlLinkEvents = {
  opened(): void;
  message(m: ControlReply): void;
  lost(): void;
};

export class ControlLink extends SocketOwner {
  private queue: { text: string; written?: () => void }[] = [];

  constructor(
    url: string,
    private readonly events: ControlLinkEvents,
    sockets: SocketFactory = realSockets,
    timers: Timers = realTimers,
  ) {
    super(url, sockets, timers);
  }

  /** Sent now, or in order once the socket opens; `written` runs when it goes out. */
  send(msg: ControlMsg, written?: () => void): void {
    const text = JSON.stringify(msg);
    if (this.sendText(text)) written?.();
    else this.queue.push({ text, written });
  }

  protected opened(): void {
    const q = this.queue;
    this.queue = [];
    for (const e of q) if (this.sendText(e.text)) e.written?.();
    this.events.opened();
  }

  protected lost(): void {
    this.events.lost();
  }

  protected text(data: string): void {
    const m = decodeControlText(data);
    if (m) this.events.message(m);
  }
}

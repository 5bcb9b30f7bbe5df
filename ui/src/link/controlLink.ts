// The page window's control link over its socket: what is sent while the
// socket is down waits in order for it to open, and every JSON object that
// arrives is handed on. Its requests wait through a reconnect, so they are
// paired by the control connection, not here.
import { realSockets, realTimers, type SocketFactory, type Timers } from "./requests";
import { SocketOwner } from "./socket";
import { decodeControlText, type ControlMsg, type ControlReply } from "../protocol/controlMessages";

export type ControlLinkEvents = {
  opened(): void;
  message(m: ControlReply): void;
  lost(): void;
};

export class ControlLink extends SocketOwner {
  private queue: string[] = [];

  constructor(
    url: string,
    private readonly events: ControlLinkEvents,
    sockets: SocketFactory = realSockets,
    timers: Timers = realTimers,
  ) {
    super(url, sockets, timers);
  }

  send(msg: ControlMsg): void {
    const text = JSON.stringify(msg);
    if (!this.sendText(text)) this.queue.push(text);
  }

  protected opened(): void {
    const q = this.queue;
    this.queue = [];
    for (const t of q) this.sendText(t);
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

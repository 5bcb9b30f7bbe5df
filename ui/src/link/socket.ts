// The one owner of a page socket: opens it, opens it again 2 s after it
// closes, and hands what arrives to the link built on it.
import { createSignal, type Accessor } from "solid-js";

/** The close code of a server that refuses a connection without its connection secret. */
export const REFUSED_CLOSE = 1008;
import { realSockets, realTimers, type SocketFactory, type SocketLike, type Timers } from "./requests";

export const RECONNECT_MS = 2000;

export abstract class SocketOwner {
  private ws: SocketLike | null = null;
  private reconnectTimer: unknown = null;
  private readonly openSig = createSignal(false);
  readonly connected: Accessor<boolean> = this.openSig[0];
  private readonly refusedSig = createSignal(false);
  /** The server closed the last two sockets with the refusal code before sending anything (one
   * alone may be a desktop page whose secret was still on its way); cleared by the first message a
   * later socket receives. */
  readonly refused: Accessor<boolean> = this.refusedSig[0];
  private refusals = 0;
  closed = false;

  constructor(
    readonly url: string,
    private readonly sockets: SocketFactory = realSockets,
    protected readonly timers: Timers = realTimers,
  ) {}

  get open(): boolean {
    return this.openSig[0]();
  }

  connect(): void {
    if (this.closed) return;
    const ws = this.sockets(this.url);
    ws.binaryType = "arraybuffer";
    this.ws = ws;
    ws.onopen = () => {
      this.openSig[1](true);
      this.opened();
    };
    let heard = false;
    ws.onmessage = (e) => {
      if (!heard) {
        heard = true;
        this.refusals = 0;
        this.refusedSig[1](false);
      }
      if (e.data instanceof ArrayBuffer) this.frame(new Uint8Array(e.data));
      else if (typeof e.data === "string") this.text(e.data);
    };
    ws.onerror = () => ws.close();
    ws.onclose = (e) => {
      if (this.ws !== ws) return;
      this.ws = null;
      if (!heard && (e as { code?: unknown } | null)?.code === REFUSED_CLOSE && ++this.refusals >= 2) this.refusedSig[1](true);
      this.openSig[1](false);
      this.lost();
      if (!this.closed) this.reconnectTimer = this.timers.setTimeout(() => this.connect(), RECONNECT_MS);
    };
  }

  close(): void {
    this.closed = true;
    if (this.reconnectTimer !== null) this.timers.clearTimeout(this.reconnectTimer);
    this.ws?.close();
  }

  /** Sends while open; false when closed, and nothing was sent. */
  protected sendText(text: string): boolean {
    if (!this.open || !this.ws) return false;
    this.ws.send(text);
    return true;
  }

  protected abstract opened(): void;
  protected abstract lost(): void;
  protected abstract text(data: string): void;
  protected frame(_bytes: Uint8Array): void {}
}

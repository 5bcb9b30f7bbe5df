// A socket double for the connection tests.
import type { SocketLike } from "./requests";

export class FakeSocket implements SocketLike {
  static made: FakeSocket[] = [];
  readyState = 0;
  binaryType = "blob";
  sent: string[] = [];
  onopen: ((ev: unknown) => void) | null = null;
  onclose: ((ev: unknown) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }
  send(data: string): void {
    this.sent.push(data);
  }
  close(): void {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({});
  }
  /** The server's close, with its code. */
  closeWith(code: number, reason = ""): void {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({ code, reason });
  }
  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }
  receive(msg: unknown): void {
    this.onmessage?.({ data: typeof msg === "string" || msg instanceof ArrayBuffer ? msg : JSON.stringify(msg) });
  }
  /** What was sent; `id` is read as a number for the answers the tests give. */
  sentJson(): (Record<string, unknown> & { type: string; id: number })[] {
    return this.sent.map((t) => JSON.parse(t));
  }
  static last(): FakeSocket {
    return FakeSocket.made[FakeSocket.made.length - 1];
  }
}

export const fakeSockets = (url: string) => new FakeSocket(url);

// Requests paired with their answers by id. Every request settles exactly
// once: by its answer, by an `error` reply carrying its id, or by its time-out.
import { withSecret } from "./secret";

export type Timers = {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
};

export const realTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
};

type Waiting<T> = { resolve: (v: T) => void; timer: unknown; onError: (text: string) => T };

export class RequestFamily<T> {
  private waiting = new Map<number, Waiting<T>>();

  constructor(
    private readonly timers: Timers,
    private readonly nextId: () => number,
  ) {}

  /** Takes an id, sends through `send`, and waits at most `timeoutMs`. */
  request(send: (id: number) => void, timeoutMs: number, onTimeout: () => T, onError: (text: string) => T): Promise<T> {
    const id = this.nextId();
    return new Promise<T>((resolve) => {
      const timer = this.timers.setTimeout(() => {
        if (this.waiting.delete(id)) resolve(onTimeout());
      }, timeoutMs);
      this.waiting.set(id, { resolve, timer, onError });
      send(id);
    });
  }

  has(id: number): boolean {
    return this.waiting.has(id);
  }

  /** Settles the request of that id with a value; false when none waits. */
  settle(id: number, value: T): boolean {
    const w = this.waiting.get(id);
    if (!w) return false;
    this.waiting.delete(id);
    this.timers.clearTimeout(w.timer);
    w.resolve(value);
    return true;
  }

  /** Settles the request of that id from an `error` reply. */
  fail(id: number, text: string): boolean {
    const w = this.waiting.get(id);
    return w ? this.settle(id, w.onError(text)) : false;
  }

  /** Settles every waiting request from the same error text. */
  failAll(text: string): void {
    for (const id of [...this.waiting.keys()]) this.fail(id, text);
  }

  get size(): number {
    return this.waiting.size;
  }
}

export type SocketLike = {
  readyState: number;
  binaryType: string;
  send(data: string): void;
  close(): void;
  onopen: ((ev: unknown) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
};

export type SocketFactory = (url: string) => SocketLike;
export const realSockets: SocketFactory = (url) => new WebSocket(withSecret(url)) as unknown as SocketLike;

// Requests in flight, one table for every kind. Each entry says what answers
// it (for a tab: a message of the kinds asked, or a binary frame; for the control link: the
// answer's tag) and settles exactly once: by its answer, by an `error` reply
// with its id, by its time-out, or when the link is lost.
import type { Timers } from "./requests";
import type { ServerKind, ServerMsg } from "../protocol/decodeServer";

export type Answer<M = ServerMsg> =
  { kind: "message"; msg: M } | { kind: "frame"; payload: Uint8Array } | { kind: "error"; text: string } | { kind: "timeout" } | { kind: "lost" };

/** A binary frame, or a message of one of the kinds. */
export type Expect = "frame" | readonly ServerKind[];

type Entry<M, E> = { expect: E; settle: (a: Answer<M>) => void; timer: unknown };

export class PendingTable<M = ServerMsg, E = Expect> {
  private readonly entries = new Map<number, Entry<M, E>>();

  constructor(private readonly timers: Timers) {}

  /** `settle` runs synchronously with the answer, so a store applies it before the next message. */
  add(id: number, expect: E, timeoutMs: number, settle: (a: Answer<M>) => void): void {
    const timer = this.timers.setTimeout(() => {
      if (this.entries.delete(id)) settle({ kind: "timeout" });
    }, timeoutMs);
    this.entries.set(id, { expect, settle, timer });
  }

  expects(id: number): E | null {
    return this.entries.get(id)?.expect ?? null;
  }

  /** Settles the request of that id; false when none waits. */
  settle(id: number, a: Answer<M>): boolean {
    const e = this.entries.get(id);
    if (!e) return false;
    this.entries.delete(id);
    this.timers.clearTimeout(e.timer);
    e.settle(a);
    return true;
  }

  settleAll(a: Answer<M>): void {
    for (const id of [...this.entries.keys()]) this.settle(id, a);
  }

  get size(): number {
    return this.entries.size;
  }
}

// A workspace tab's link over its socket: decodes what arrives, and pairs
// answers and binary frames with their requests by id.
import { realSockets, realTimers, type SocketFactory, type Timers } from "./requests";
import { SocketOwner } from "./socket";
import type { ClientMsg } from "../protocol/clientMessages";
import { envelopeOf, errorText, parseJson } from "../protocol/check";
import type { ServerMsg } from "../protocol/decodeServer";
import { readFrame } from "../protocol/frames";
import { readServerMsg } from "../protocol/wire.gen";
import { PendingTable, type Answer, type Expect } from "./pending";

export { RECONNECT_MS } from "./socket";
/** Tiles are drawn from what is cached when the server does not answer in time. */
export const TILE_TIMEOUT_MS = 10000;
/** Every other request: long enough for a script's form page or a duplicate. */
export const REQUEST_TIMEOUT_MS = 60000;

export type LinkEvents = {
  opened(): void;
  message(m: ServerMsg): void;
  lost(): void;
};

/** Requests whose answer may be a message the stores apply as well. */
const ANSWERS_ALSO_APPLIED: ReadonlySet<string> = new Set(["vacs"]);

const shortened = (data: string) => (data.length > 200 ? data.slice(0, 200) + "…" : data);

export class Link extends SocketOwner {
  private nextId = 1;
  readonly pending: PendingTable;

  constructor(
    url: string,
    private readonly events: LinkEvents,
    sockets: SocketFactory = realSockets,
    timers: Timers = realTimers,
  ) {
    super(url, sockets, timers);
    this.pending = new PendingTable(timers);
  }

  protected opened(): void {
    this.events.opened();
  }

  protected lost(): void {
    this.pending.settleAll({ kind: "lost" });
    this.events.lost();
  }

  send(msg: ClientMsg): void {
    this.sendText(JSON.stringify(msg));
  }

  /** Sends with a new id; `settle` gets its answer, or its time-out after `timeoutMs`; offline settles at once as lost. */
  call(build: (id: number) => ClientMsg, expect: Expect, settle: (a: Answer) => void, timeoutMs = REQUEST_TIMEOUT_MS): void {
    if (!this.open) return settle({ kind: "lost" });
    const id = this.nextId++;
    this.pending.add(id, expect, timeoutMs, settle);
    this.send(build(id));
  }

  /** `call` as a promise. */
  request(build: (id: number) => ClientMsg, expect: Expect, timeoutMs = REQUEST_TIMEOUT_MS): Promise<Answer> {
    return new Promise((resolve) => this.call(build, expect, resolve, timeoutMs));
  }

  protected text(data: string): void {
    const raw = parseJson(data);
    const m = readServerMsg(raw);
    const { id, type } = envelopeOf(raw);
    const expect = id !== null ? this.pending.expects(id) : null;
    if (!m) {
      console.warn("dropped a server message that does not decode:", shortened(data));
      // The request it answers learns now that its answer could not be read.
      if (expect !== null) this.pending.settle(id!, { kind: "error", text: `bad_answer: the server's ${type} answer could not be read` });
      return;
    }
    if (expect !== null) {
      if (m.type === "error") this.pending.settle(id!, { kind: "error", text: errorText(m) });
      else if (expect !== "frame" && m.type !== "busy") {
        if (expect.includes(m.type)) this.pending.settle(id!, { kind: "message", msg: m });
        else this.pending.settle(id!, { kind: "error", text: `bad_answer: the server answered with ${m.type}` });
        if (!ANSWERS_ALSO_APPLIED.has(m.type)) return;
      }
    }
    // An answer nobody waits for any more (timed out, or of an older link) is applied by no store.
    this.events.message(m);
  }

  protected frame(bytes: Uint8Array): void {
    const f = readFrame(bytes);
    if (!f || this.pending.expects(f.id) !== "frame") return;
    this.pending.settle(f.id, { kind: "frame", payload: f.payload });
  }
}

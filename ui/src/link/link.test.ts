import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Link, REQUEST_TIMEOUT_MS, TILE_TIMEOUT_MS } from "./link";
import { FakeSocket, fakeSockets } from "./fakeSocket";
import { realTimers } from "./requests";
import type { ServerMsg } from "../protocol/serverMessages";
import type { Answer } from "./pending";

const frame = (id: number, payload: number[]) => {
  const b = new Uint8Array(8 + payload.length);
  const dv = new DataView(b.buffer);
  dv.setUint32(0, 0x51564c36, true);
  dv.setUint32(4, id, true);
  b.set(payload, 8);
  return b.buffer;
};

describe("link", () => {
  let got: ServerMsg[];
  let link: Link;
  let s: FakeSocket;
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.made = [];
    got = [];
    link = new Link("ws://x", { opened: () => {}, message: (m) => got.push(m), lost: () => {} }, fakeSockets, realTimers);
    link.connect();
    s = FakeSocket.last();
    s.open();
  });
  afterEach(() => vi.useRealTimers());

  const lastId = () => (s.sentJson().at(-1) as { id: number }).id;

  it("settles every kind of request on its time-out, and drops the answer that comes late", async () => {
    const answers: Answer[] = [];
    link.call(
      (id) => ({ type: "device_info", id }),
      "json",
      (a) => answers.push(a),
    );
    const jsonId = lastId();
    link.call(
      (id) => ({ type: "hex_page", id, instance_id: 1, offset: 0, count: 10 }),
      "frame",
      (a) => answers.push(a),
    );
    const tile = link.request((id) => ({ type: "tile", id, first: 0, spp: 1, width: 1, channels: [0], generator: false }), "frame", TILE_TIMEOUT_MS);
    vi.advanceTimersByTime(TILE_TIMEOUT_MS);
    expect(await tile).toEqual({ kind: "timeout" });
    expect(answers).toEqual([]);
    vi.advanceTimersByTime(REQUEST_TIMEOUT_MS - TILE_TIMEOUT_MS);
    expect(answers).toEqual([{ kind: "timeout" }, { kind: "timeout" }]);
    expect(link.pending.size).toBe(0);
    s.receive({ type: "device_info_reply", id: jsonId, serial: "x" });
    expect(answers).toHaveLength(2);
    expect(got).toEqual([]);
  });

  it("logs and drops a message that does not decode, applying nothing of it", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const answers: Answer[] = [];
    link.call(
      (id) => ({ type: "device_info", id }),
      "json",
      (a) => answers.push(a),
    );
    const id = lastId();
    for (const bad of ["{not json", "[1,2]", '"text"', JSON.stringify({ id, serial: "no type" }), JSON.stringify({ type: "x", id: "7" })]) s.receive(bad);
    // Fields of the wrong type: the whole message is dropped.
    s.receive({ type: "state", state: 3, last_sample: 100 });
    s.receive({ type: "decoders", decoders: "none" });
    s.receive({ type: "annotations", markers: [], measures: {} });
    s.receive({ type: "decode_progress", progress: 50 });
    expect(warn).toHaveBeenCalledTimes(9);
    expect(got).toEqual([]);
    expect(answers).toEqual([]);
    s.receive({ type: "state", state: "done", last_sample: 100 });
    expect(got).toEqual([{ type: "state", state: "done", detail: null, lastSample: 100, dataGen: null }]);
    warn.mockRestore();
  });

  it("tells binary frames apart by the request waiting under their id", () => {
    const answers: Answer[] = [];
    link.call(
      (id) => ({ type: "device_info", id }),
      "json",
      (a) => answers.push(a),
    );
    const jsonId = lastId();
    link.call(
      (id) => ({ type: "transitions", id, channel: 0, generator: false, from: 0, to: 1, max: 1 }),
      "frame",
      (a) => answers.push(a),
    );
    const frameId = lastId();
    // A frame for a JSON request, and a JSON reply for a frame request, answer neither.
    s.receive(frame(jsonId, [1, 2, 3, 4]));
    s.receive({ type: "transitions_reply", id: frameId });
    expect(answers).toEqual([]);
    s.receive(frame(frameId, [9]));
    expect(answers).toEqual([{ kind: "frame", payload: new Uint8Array([9]) }]);
    s.receive({ type: "error", id: jsonId, code: "not_available", message: "no" });
    expect(answers[1]).toEqual({ kind: "error", text: "not_available: no" });
  });

  it("settles what waits as lost when the socket closes, answers offline at once, and reconnects", async () => {
    const p = link.request((id) => ({ type: "device_info", id }), "json");
    s.close();
    expect(await p).toEqual({ kind: "lost" });
    expect(await link.request((id) => ({ type: "device_info", id }), "json")).toEqual({ kind: "lost" });
    vi.advanceTimersByTime(2000);
    expect(FakeSocket.made).toHaveLength(2);
    link.close();
    FakeSocket.last().close();
    vi.advanceTimersByTime(5000);
    expect(FakeSocket.made).toHaveLength(2);
  });
});

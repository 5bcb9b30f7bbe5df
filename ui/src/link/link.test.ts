import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Link, REQUEST_TIMEOUT_MS, TILE_TIMEOUT_MS } from "./link";
import { FakeSocket, fakeSockets } from "./fakeSocket";
import { realTimers } from "./requests";
import { serverMsg, type ServerMsg } from "../protocol/decodeServer";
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
      ["device_info"],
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
    s.receive(serverMsg("device_info", { id: jsonId, serial: "x" }));
    expect(answers).toHaveLength(2);
    // Nobody waits for it: it goes to the stores, which apply no answer of this kind.
    expect(got.map((m) => m.type)).toEqual(["device_info"]);
  });

  it("logs and drops a message that does not decode, applying nothing of it", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const answers: Answer[] = [];
    link.call(
      (id) => ({ type: "device_info", id }),
      ["device_info"],
      (a) => answers.push(a),
    );
    for (const bad of ["{not json", "[1,2]", '"text"', JSON.stringify({ serial: "no type" }), JSON.stringify({ type: "x", id: "7" })]) s.receive(bad);
    // Members missing or of the wrong type: the whole message is dropped.
    s.receive({ type: "state", state: 3, last_sample: 100, data_gen: 1 });
    s.receive({ type: "state", state: "done", data_gen: 1 });
    s.receive({ type: "decoders", decoders: "none" });
    s.receive({ type: "annotations", markers: [], measures: {} });
    s.receive({ type: "decode_progress", progress: 50 });
    expect(warn).toHaveBeenCalledTimes(10);
    expect(got).toEqual([]);
    expect(answers).toEqual([]);
    s.receive({ type: "state", state: "done", last_sample: 100, data_gen: 1 });
    expect(got).toEqual([{ type: "state", state: "done", last_sample: 100, data_gen: 1 }]);
    warn.mockRestore();
  });

  it("settles a request at once with an error when its answer does not read or is of another kind", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const answers: Answer[] = [];
    const ask = () =>
      link.call(
        (id) => ({ type: "device_info", id }),
        ["device_info"],
        (a) => answers.push(a),
      );
    ask();
    s.receive({ type: "device_info", id: lastId(), serial: "x" });
    ask();
    s.receive(serverMsg("marker_added", { id: lastId(), marker_id: 3 }));
    ask();
    s.receive(serverMsg("device_info", { id: lastId(), serial: "sn1" }));
    expect(answers).toEqual([
      { kind: "error", text: "bad_answer: the server's device_info answer could not be read" },
      { kind: "error", text: "bad_answer: the server answered with marker_added" },
      { kind: "message", msg: serverMsg("device_info", { id: lastId(), serial: "sn1" }) },
    ]);
    expect(link.pending.size).toBe(0);
    expect(got).toEqual([]);
    warn.mockRestore();
  });

  it("tells binary frames apart by the request waiting under their id", () => {
    const answers: Answer[] = [];
    link.call(
      (id) => ({ type: "device_info", id }),
      ["device_info"],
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
    s.receive(serverMsg("next_transition", { id: frameId, sample: null }));
    expect(answers).toEqual([]);
    s.receive(frame(frameId, [9]));
    expect(answers).toEqual([{ kind: "frame", payload: new Uint8Array([9]) }]);
    s.receive(serverMsg("error", { id: jsonId, code: "not_available", message: "no" }));
    expect(answers[1]).toEqual({ kind: "error", text: "not_available: no" });
  });

  it("settles what waits as lost when the socket closes, answers offline at once, and reconnects", async () => {
    const p = link.request((id) => ({ type: "device_info", id }), ["device_info"]);
    s.close();
    expect(await p).toEqual({ kind: "lost" });
    expect(await link.request((id) => ({ type: "device_info", id }), ["device_info"])).toEqual({ kind: "lost" });
    vi.advanceTimersByTime(2000);
    expect(FakeSocket.made).toHaveLength(2);
    link.close();
    FakeSocket.last().close();
    vi.advanceTimersByTime(5000);
    expect(FakeSocket.made).toHaveLength(2);
  });
});

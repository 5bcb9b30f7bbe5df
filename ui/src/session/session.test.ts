import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { serverMsg } from "../protocol/decodeServer";
import type { GuiItem } from "../protocol/wire.gen";
import { EdgeGapCache, MAX_GAPS } from "../stores/edgeGapCache";
import { PagedList, covers, fetchRange, fillRange, mergeWindow, pageFactor } from "../stores/paging";
import { WorkspaceConnection } from "./workspaceConnection";
import { LIST_PERIOD_MS, PROGRESS_PERIOD_MS } from "./progressPacer";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";
import { PROFILES, ProfileDevice } from "../devices/profiles";

const decoder = (instance_id: number) => ({ instance_id, file_name: "uart.js", name: "UART" });
const itemRow = (start: number) => ({ instance_id: 4, channel: 0, start, end: start, content: "", emphasis: 0 });
const packetRow = (start: number) => ({ instance_id: 4, root: true, channel: 0, start, end: start, title: "", content: "", title_bg: "", content_bg: "" });
const guiItem: GuiItem = {
  id: "",
  item_type: "combo" as const,
  caption: "",
  parent_id: "",
  value: "",
  combo_items: [],
  unit: "",
  engineering_value: "",
  def_ch_name: "",
  file_extension: "",
  page_id: 0,
};

describe("edge gap cache", () => {
  it("answers from a recorded forward gap with no transition", () => {
    const c = new EdgeGapCache();
    c.record(100, 1, null);
    expect(c.query(150, 1)).toBeNull();
    expect(c.query(150, -1)).toBeUndefined();
    expect(c.query(99, 1)).toBeUndefined();
  });

  it("gives known transitions and merges overlapping gaps", () => {
    const c = new EdgeGapCache();
    c.record(10, 1, 50);
    c.record(40, 1, 80);
    expect(c.gaps).toEqual([{ lo: 10, hi: 80 }]);
    expect(c.query(20, 1)).toBe(80);
    c.record(80, 1, 90);
    expect(c.gaps).toEqual([
      { lo: 10, hi: 80 },
      { lo: 80, hi: 90 },
    ]); // touching gaps stay apart
    expect(c.query(80, 1)).toBe(90);
    c.record(200, -1, 150);
    expect(c.query(200, -1)).toBe(150);
    expect(c.query(150, -1)).toBeUndefined(); // a backward query needs lo < t
  });

  it("empties itself before the gap beyond the limit", () => {
    const c = new EdgeGapCache();
    for (let i = 0; i < MAX_GAPS; i++) c.record(i * 10, 1, i * 10 + 5);
    expect(c.gaps).toHaveLength(MAX_GAPS);
    c.record(1e9, 1, 1e9 + 5);
    expect(c.gaps).toHaveLength(1);
  });
});

describe("paging", () => {
  it("sizes pages and margins from the wanted count", () => {
    expect([pageFactor(120), pageFactor(2048), pageFactor(5000), pageFactor(10)]).toEqual([12, 1, 1, 12]);
    expect(fetchRange(1000, 120)).toEqual({ offset: 1000 - 660, count: 1440 });
    expect(fetchRange(0, 120).offset).toBe(0);
    const win = { offset: 0, rows: new Array(400).fill(0) };
    expect(covers(win, 0, 120, 50000)).toBe(true);
    expect(covers(win, 200, 120, 50000)).toBe(false);
    expect(covers(win, 200, 120, 320)).toBe(true);
  });

  it("fills short lists in passes of 2048 and never long ones", () => {
    expect(fillRange({ offset: 0, rows: new Array(1440) }, 50000, true)).toEqual({ offset: 1440, count: 2048 });
    expect(fillRange({ offset: 3000, rows: new Array(10) }, 50000, true)).toEqual({ offset: 952, count: 2048 });
    expect(fillRange({ offset: 0, rows: new Array(1440) }, 150000, true)).toBeNull();
    expect(fillRange({ offset: 0, rows: new Array(1440) }, 50000, false)).toBeNull();
  });

  it("joins touching rows and cuts the union to the maximum", () => {
    const w = mergeWindow({ offset: 0, rows: [1, 2] }, { offset: 2, rows: [3] }, 0, true);
    expect(w).toEqual({ offset: 0, rows: [1, 2, 3] });
    expect(mergeWindow({ offset: 0, rows: [1] }, { offset: 5, rows: [6] }, 5, true)).toEqual({ offset: 5, rows: [6] });
    const cut = mergeWindow({ offset: 0, rows: [0, 1, 2, 3] }, { offset: 4, rows: [4, 5, 6] }, 5, true, 4);
    expect(cut).toEqual({ offset: 3, rows: [3, 4, 5, 6] });
  });

  it("fills a 50000-row list after the visible rows and drops answers of an old filter", () => {
    const asks: { offset: number; count: number; tag: never }[] = [];
    const list = new PagedList<number>((offset, count, tag) => asks.push({ offset, count, tag: tag as never }));
    list.want(0, 120);
    expect(asks[0]).toMatchObject({ offset: 0, count: 1440 });
    list.answer(0, new Array(1440).fill(1), 50000, asks[0].tag);
    list.want(0, 120);
    expect(asks[1]).toMatchObject({ offset: 1440, count: 2048 });
    list.resetForFilter();
    expect(list.answer(1440, new Array(2048).fill(1), 50000, asks[1].tag)).toBe(false);
    expect(list.dirty).toBe(true);
    list.want(0, 120);
    expect(asks[2]).toMatchObject({ offset: 0, count: 1440 });
  });
});

describe("workspace connection", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.made = [];
  });
  afterEach(() => vi.useRealTimers());

  const make = (attach: number | null = null) => {
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", attach, false, null, fakeSockets, realTimers);
    c.connect();
    const s = FakeSocket.last();
    s.open();
    return [c, s] as const;
  };
  const frame = (id: number, payload: number[]) => {
    const b = new Uint8Array(8 + payload.length);
    const dv = new DataView(b.buffer);
    dv.setUint32(0, 0x51564c36, true);
    dv.setUint32(4, id, true);
    b.set(payload, 8);
    return b.buffer;
  };

  it("opens its device, and rejoins the same workspace after a reconnect", () => {
    const [c, s] = make();
    expect(s.sentJson()[0]).toEqual({ type: "open_workspace", device: "egret" });
    s.receive(serverMsg("hello", { workspace_id: 7, sample_rate: 1, requested_samples: 2, last_sample: 0, state: "idle" }));
    s.close();
    vi.advanceTimersByTime(2000);
    const s2 = FakeSocket.last();
    s2.open();
    expect(s2.sentJson()[0]).toEqual({ type: "open_workspace", device: "egret", attach: 7 });
    expect(c.workspaceId).toBe(7);
  });

  it("asks for capture and generation rows in one request and puts the rows back in order", async () => {
    const [c, s] = make();
    const p = c.data.renderTile({ first: 0, spp: 1, width: 1, channels: [0, 32768 + 1, 2], replayUntil: 9 });
    const sent = s.sentJson().slice(1);
    expect(sent).toHaveLength(1);
    const [a] = sent;
    expect(a).toMatchObject({ type: "tile", channels: [0, 2], generator: false, generator_channels: [1], replay_until: 9 });
    s.receive(frame(a.id as number, [1, 1, 1, 1, 2, 2, 2, 2, 9, 9, 9, 9]));
    const tile = await p;
    expect(Array.from(tile!.data)).toEqual([1, 1, 1, 1, 9, 9, 9, 9, 2, 2, 2, 2]);

    const q = c.data.renderTile({ first: 0, spp: 1, width: 1, channels: [0], replayUntil: 9 });
    const [only] = s.sentJson().slice(2);
    expect(only.generator_channels).toBeUndefined();
    expect(only.replay_until).toBeUndefined();
    s.receive(frame(only.id as number, [1, 1, 1, 1, 2, 2, 2, 2]));
    expect(await q).toBeNull(); // a frame of the wrong size
  });

  it("settles a tile with null on its time-out, on an error reply and on close", async () => {
    const [c, s] = make();
    const t1 = c.data.renderTile({ first: 0, spp: 1, width: 1, channels: [0] });
    vi.advanceTimersByTime(10000);
    expect(await t1).toBeNull();
    const t2 = c.data.renderTile({ first: 0, spp: 1, width: 1, channels: [0] });
    s.receive(serverMsg("error", { id: (s.sentJson().at(-1) as { id: number }).id, code: "no_workspace", message: "x" }));
    expect(await t2).toBeNull();
    const t3 = c.data.renderTile({ first: 0, spp: 1, width: 1, channels: [0] });
    const j = c.ask(["device_info"], (id) => ({ type: "device_info", id }));
    s.close();
    expect(await t3).toBeNull();
    expect(await j).toEqual({ type: "failed", error: "server connection lost" });
    expect(await c.ask(["device_info"], (id) => ({ type: "device_info", id }))).toEqual({ type: "failed", error: "server offline" });
  });

  it("reads curve tiles, short frames included, and settles them like tiles", async () => {
    const [c, s] = make();
    const f32 = (xs: number[]) => Array.from(new Uint8Array(new Float32Array(xs).buffer));
    const p = c.data.vacTile(3, 1, 100, 2.5, 2);
    const req = s.sentJson().at(-1) as Record<string, number>;
    expect(req).toMatchObject({ type: "vac_tile", instance_id: 3, vac_id: 1, first: 100, spp: 2.5, width: 2 });
    s.receive(frame(req.id, f32([1, 2, 0.5, 3, NaN, NaN, NaN, NaN, -1, 0.25, 4, 7])));
    const t = (await p)!;
    expect(t.width).toBe(2);
    expect(Array.from(t.cols.subarray(0, 4))).toEqual([1, 2, 0.5, 3]);
    expect(Array.from(t.edges)).toEqual([-1, 0.25, 4, 7]);
    // A frame shorter than asked: the columns it holds, no edges.
    const q = c.data.vacTile(3, 1, 0, 1, 3);
    s.receive(frame((s.sentJson().at(-1) as { id: number }).id, f32([1, 1, 1, 1, 2, 2])));
    const short = (await q)!;
    expect(short.width).toBe(1);
    expect(Array.from(short.edges).every(Number.isNaN)).toBe(true);
    const r = c.data.vacTile(3, 1, 0, 1, 3);
    s.receive(serverMsg("error", { id: (s.sentJson().at(-1) as { id: number }).id, code: "bad_message", message: "x" }));
    expect(await r).toBeNull();
    const late = c.data.vacTile(3, 1, 0, 1, 3);
    vi.advanceTimersByTime(10000);
    expect(await late).toBeNull();
    const lost = c.data.vacTile(3, 1, 0, 1, 3);
    s.close();
    expect(await lost).toBeNull();
    expect(await c.data.vacTile(3, 1, 0, 1, 3)).toBeNull();
  });

  it("asks an instance's curves once and holds the answer", () => {
    const [c, s] = make();
    expect(c.decoders.vacs(4)).toEqual([]);
    expect(c.decoders.vacs(4)).toEqual([]);
    const asks = s.sentJson().filter((m) => m.type === "vacs");
    expect(asks).toHaveLength(1);
    s.receive({
      type: "vacs",
      id: asks[0].id,
      instance_id: 4,
      vacs: [{ vac_id: 0, unit: "V", color: "#ff0000", label: "Vbus", size: 9, min: 0, max: null, first_sample: 10, last_sample: null }],
    });
    expect(c.decoders.vacs(4)).toEqual([
      { vac_id: 0, unit: "V", color: "#ff0000", label: "Vbus", size: 5, min: 0, max: null, first_sample: 10, last_sample: null },
    ]);
    c.decoders.refreshVacs(4, false);
    expect(s.sentJson().filter((m) => m.type === "vacs")).toHaveLength(1);
    c.decoders.refreshVacs(4, true);
    expect(s.sentJson().filter((m) => m.type === "vacs")).toHaveLength(2);
  });

  it("ignores frames with a bad magic, too short or an unknown id", async () => {
    const [c, s] = make();
    const p = c.data.renderTile({ first: 0, spp: 1, width: 1, channels: [0] });
    const id = (s.sentJson().at(-1) as { id: number }).id;
    const bad = new Uint8Array(frame(id, [1, 2, 3, 4]));
    bad[0] ^= 1;
    s.receive(bad.buffer);
    s.receive(new Uint8Array([1, 2, 3]).buffer);
    s.receive(frame(999, [1, 2, 3, 4]));
    expect(c.pending.size).toBe(1);
    s.receive(frame(id, [5, 6, 7, 8]));
    expect(Array.from((await p)!.data)).toEqual([5, 6, 7, 8]);
  });

  it("settles a JSON request from an error reply with its id", async () => {
    const [c, s] = make();
    const p = c.ask(["device_info"], (id) => ({ type: "device_info", id }));
    const id = (s.sentJson().at(-1) as { id: number }).id;
    s.receive(serverMsg("error", { id, code: "not_available", message: "Not in this build" }));
    expect(await p).toEqual({ type: "failed", error: "not_available: Not in this build" });
    expect(c.log.captureLog().at(-1)).toBe("protocol error (not_available): Not in this build");
  });

  it("sends one next_transition for repeated questions and answers from the cache", () => {
    const [c, s] = make();
    expect(c.data.nextTransition(3, 100, 1)).toBeUndefined();
    expect(c.data.nextTransition(3, 100.2, 1)).toBeUndefined();
    const asks = s.sentJson().filter((m) => m.type === "next_transition");
    expect(asks).toHaveLength(1);
    expect(asks[0]).toMatchObject({ channel: 3, generator: false, from: 100, dir: 1 });
    s.receive(serverMsg("next_transition", { id: asks[0].id, sample: null }));
    expect(c.data.nextTransition(3, 150, 1)).toBeNull();
    expect(c.data.transitionCounter()).toBe(1);
  });

  it("reads a level from the transitions frame", () => {
    const [c, s] = make();
    c.data.levelAt(1, 50);
    const nt = s.sentJson().find((m) => m.type === "next_transition")!;
    s.receive(serverMsg("next_transition", { id: nt.id, sample: 40 }));
    expect(c.data.levelAt(1, 50)).toBeUndefined();
    const tr = s.sentJson().find((m) => m.type === "transitions")!;
    expect(tr).toMatchObject({ from: 41, to: 42, max: 1 });
    s.receive(frame(tr.id as number, [1, 0, 0, 0, 41, 0, 0, 0, 0, 0, 0, 0, 1]));
    expect(c.data.levelAt(1, 50)).toBe(1);
  });

  it("keeps at most 6000 log lines, dropping 1000", () => {
    const [c, s] = make();
    s.receive(serverMsg("log_history", { lines: Array.from({ length: 6000 }, (_, i) => `l${i}`) }));
    expect(c.log.captureLog()).toHaveLength(5000);
    for (let i = 0; i < 1001; i++) s.receive(serverMsg("log", { line: `n${i}` }));
    expect(c.log.captureLog()).toHaveLength(5001);
    expect(c.log.captureLog()[0]).toBe("l2000");
  });

  it("after a break, tells the tab what it held when the server no longer holds its workspace", () => {
    const seen: { gone: unknown[]; attach: number } = { gone: [], attach: 0 };
    const watch = (c: WorkspaceConnection) => {
      c.onWorkspaceGone = (h) => seen.gone.push(h);
      c.onAttachLost = () => seen.attach++;
    };
    const reconnect = () => {
      FakeSocket.last().close();
      vi.advanceTimersByTime(2000);
      const s = FakeSocket.last();
      s.open();
      return s;
    };
    // A tab of its own: the server makes it a new workspace.
    const [c, s] = make();
    watch(c);
    s.receive(serverMsg("hello", { workspace_id: 7, state: "done", last_sample: 999 }));
    s.receive(serverMsg("file_state", { path: null, dirty: true, legacy: false }));
    s.receive(serverMsg("log_history", { lines: ["a", "b"] }));
    s.receive(
      serverMsg("pattern_generator", {
        generator: { instance_id: 3, file_name: "steps.js", name: "Steps of 500", enabled: true, pausable: false, paused: false },
        generate_on_trigger: true,
      }),
    );
    const builder = (instance_id: number) => ({ instance_id, file_name: "b.js", name: "B", channels: [], status: "built" as const, error: null });
    s.receive(serverMsg("generation", { samples: 10, sample_rate: 1000, data_gen: 1, channels: [], builders: [builder(1), builder(2)] }));
    // Two failed tries before the server answers: what was held stays the first break's.
    reconnect().close();
    vi.advanceTimersByTime(2000);
    const s2 = reconnect();
    expect(s2.sentJson()[0]).toEqual({ type: "open_workspace", device: "egret", attach: 7 });
    s2.receive(serverMsg("hello", { workspace_id: 40, state: "idle", last_sample: 0 }));
    expect(seen.gone).toEqual([{ workspaceId: 7, samples: 999, unsaved: true, path: null, logLines: 2, decoders: 0, pattern: "Steps of 500", builders: 2 }]);
    expect(c.workspaceId).toBe(40);
    // A break after which the server still holds it says nothing.
    reconnect().receive(serverMsg("hello", { workspace_id: 40, state: "idle" }));
    expect(seen.gone).toHaveLength(1);
    expect(seen.attach).toBe(0);
  });

  it("a joined tab whose workspace is gone after a break is told so, not that another client closed it", () => {
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", 5, true, null, fakeSockets, realTimers);
    const gone: unknown[] = [];
    let attach = 0;
    c.onWorkspaceGone = (h) => gone.push(h);
    c.onAttachLost = () => attach++;
    c.connect();
    FakeSocket.last().open();
    FakeSocket.last().receive(serverMsg("hello", { workspace_id: 5, state: "idle" }));
    FakeSocket.last().close();
    vi.advanceTimersByTime(2000);
    FakeSocket.last().open();
    expect(FakeSocket.last().sentJson()[0]).toEqual({ type: "open_workspace", attach: 5 });
    FakeSocket.last().receive(serverMsg("workspace_closed", { workspace_id: 5 }));
    expect([gone.length, attach, c.closed]).toEqual([1, 0, true]);
  });

  it("tells the tab when the attached workspace is gone", () => {
    const [c, s] = make(5);
    let lost = 0;
    c.onAttachLost = () => lost++;
    expect(s.sentJson()[0]).toEqual({ type: "open_workspace", device: "egret", attach: 5 });
    s.receive(serverMsg("hello", { workspace_id: 6, state: "idle" }));
    expect(lost).toBe(1);
    s.receive(serverMsg("workspace_closed", { workspace_id: 6 }));
    expect(lost).toBe(2);
    s.close();
    vi.advanceTimersByTime(5000);
    expect(FakeSocket.made).toHaveLength(1);
  });
});

describe("workspace jobs", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.made = [];
  });
  afterEach(() => vi.useRealTimers());

  const make = () => {
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    c.connect();
    const s = FakeSocket.last();
    s.open();
    return [c, s] as const;
  };

  it("settles a save with the job's end, and a second save cancels the first", async () => {
    const [c, s] = make();
    const errors: string[] = [];
    c.files.onIoError = (op, msg) => errors.push(`${op}:${msg}`);
    const first = c.files.saveWorkspace("/a.quarv", "{}");
    expect(c.files.io()).toEqual({ op: "save", done: 0, total: 1, path: "/a.quarv" });
    const second = c.files.saveWorkspace("/b.quarv", "{}");
    expect(await first).toBe("cancelled");
    s.receive(serverMsg("io_done", { op: "save", error: "disk full" }));
    expect(await second).toBe("disk full");
    expect(c.files.io()).toBeNull();
    expect(errors).toEqual(["save:disk full"]);
  });

  it("follows an export to its end", () => {
    const [c, s] = make();
    c.files.exportCsv("/x.csv", {});
    s.receive(serverMsg("io_progress", { op: "export", done: 40, total: 100 }));
    expect(c.files.exportState()).toMatchObject({ phase: "running", done: 40 });
    s.receive(serverMsg("io_done", { op: "export", error: "no space" }));
    expect(c.files.exportState()).toEqual({ phase: "error", done: 40, total: 100, path: "/x.csv", error: "no space" });
  });

  it("settles JSON requests with their error reply", async () => {
    const [c, s] = make();
    const p = c.device.deviceInfo();
    s.receive(serverMsg("error", { id: (s.sentJson().at(-1) as { id: number }).id, code: "not_available", message: "x" }));
    expect(await p).toMatchObject({ error: "not_available: x" });
  });
});

describe("decoded items on the connection", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.made = [];
  });
  afterEach(() => vi.useRealTimers());

  it("fetches the items of listed decoders in one pass per 200 ms and answers from the cache", () => {
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    c.connect();
    const s = FakeSocket.last();
    s.open();
    s.receive(serverMsg("decoders", { decoders: [decoder(4)] }));
    s.receive(serverMsg("decode_progress", { instance_id: 4, progress: 0.5, items: 1, done: false }));
    expect(s.sentJson().filter((m) => m.type === "items")).toHaveLength(0);
    vi.advanceTimersByTime(200);
    const asks = s.sentJson().filter((m) => m.type === "items");
    expect(asks).toHaveLength(1);
    expect(asks[0]).toMatchObject({ instance_id: 4, from: 0, to: 9007199254740991, min_len: 0 });
    // One item on channel 1 from 10 to 20 with the text "A".
    const payload = [1, 0, 0, 0, 1, 0, 0, 1, 10, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 65];
    const b = new Uint8Array(8 + payload.length);
    new DataView(b.buffer).setUint32(0, 0x51564c36, true);
    new DataView(b.buffer).setUint32(4, asks[0].id as number, true);
    b.set(payload, 8);
    s.receive(b.buffer);
    expect(c.data.decoderItems(1, 0, 100, 0).map((i) => [i.start, i.end, i.content])).toEqual([[10, 20, ["A"]]]);
    c.decoders.toggleDecoderHidden(4);
    expect(c.data.decoderItems(1, 0, 100, 0)).toEqual([]);
    s.receive(serverMsg("state", { state: "configuring" }));
    c.decoders.toggleDecoderHidden(4);
    expect(c.data.decoderItems(1, 0, 100, 0)).toEqual([]);
  });

  it("paces the progress notices of a filling capture and of its decoders to one a period, the last not lost", () => {
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    const progress = vi.fn();
    c.bind({ progress });
    c.connect();
    const s = FakeSocket.last();
    s.open();
    s.receive(serverMsg("decoders", { decoders: [decoder(4), decoder(5)] }));
    progress.mockClear();
    // Three decoders' and the capture's messages within one period: the first told at once, the rest once at its end.
    s.receive(serverMsg("progress", { last_sample: 1000 }));
    s.receive(serverMsg("decode_progress", { instance_id: 4, progress: 0.1, items: 1, done: false }));
    s.receive(serverMsg("decode_progress", { instance_id: 5, progress: 0.1, items: 1, done: false }));
    s.receive(serverMsg("progress", { last_sample: 2000 }));
    expect(progress.mock.calls).toEqual([[1000]]);
    vi.advanceTimersByTime(PROGRESS_PERIOD_MS);
    expect(progress.mock.calls).toEqual([[1000], [2000]]);
    // A quiet period ends the pacing; the next message is told at once again.
    vi.advanceTimersByTime(PROGRESS_PERIOD_MS);
    s.receive(serverMsg("progress", { last_sample: 3000 }));
    expect(progress.mock.calls).toEqual([[1000], [2000], [3000]]);
    // A state change and a decoder's end are told at once, and stand for the paced notice still waiting.
    s.receive(serverMsg("progress", { last_sample: 4000 }));
    s.receive(serverMsg("decode_progress", { instance_id: 4, progress: 1, items: 9, done: true }));
    s.receive(serverMsg("state", { state: "done", last_sample: 4000 }));
    expect(progress.mock.calls).toEqual([[1000], [2000], [3000], [4000], [4000]]);
    vi.advanceTimersByTime(3 * PROGRESS_PERIOD_MS);
    expect(progress).toHaveBeenCalledTimes(5);
  });

  it("refreshes the list views at most once a list period while decoders run, and with the progress notice when one ends", () => {
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    const lists = vi.fn();
    const progress = vi.fn();
    c.bind({ lists, progress });
    c.connect();
    const s = FakeSocket.last();
    s.open();
    s.receive(serverMsg("decoders", { decoders: [decoder(4), decoder(5)] }));
    lists.mockClear();
    for (let t = 0; t < LIST_PERIOD_MS; t += 50) {
      s.receive(serverMsg("decode_progress", { instance_id: 4 + ((t / 50) % 2), progress: t / 1000, items: t, done: false }));
      vi.advanceTimersByTime(49);
    }
    expect(lists).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(LIST_PERIOD_MS);
    expect(lists).toHaveBeenCalledTimes(2);
    s.receive(serverMsg("decode_progress", { instance_id: 4, progress: 0.9, items: 99, done: false }));
    progress.mockClear();
    // The end is told at once, through the progress notice every view reads; the paced refresh is then dropped.
    s.receive(serverMsg("decode_progress", { instance_id: 5, progress: 1, items: 99, done: true }));
    expect(progress).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(3 * LIST_PERIOD_MS);
    expect(lists).toHaveBeenCalledTimes(2);
  });

  it("while decoders run, a short packet list fetches the rows shown and fills itself whole once they end", async () => {
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    c.connect();
    const s = FakeSocket.last();
    s.open();
    s.receive(serverMsg("decoders", { decoders: [decoder(4)] }));
    const pages = () => s.sentJson().filter((m) => m.type === "packet_page");
    /** Answers the last page asked with its rows of a 50000-row list, then reads the shown rows again. */
    const answer = async () => {
      const ask = pages().at(-1)!;
      const rows = Array.from({ length: ask.count as number }, (_, i) => packetRow((ask.offset as number) + i));
      s.receive(serverMsg("packets", { id: ask.id, total: 50000, packets: rows }));
      await Promise.resolve();
      c.lists.packetRows(0, 120);
    };
    s.receive(serverMsg("decode_progress", { instance_id: 4, progress: 0.2, items: 100, done: false }));
    c.lists.packetRows(0, 120);
    await answer();
    for (let i = 0; i < 4; i++) {
      vi.advanceTimersByTime(LIST_PERIOD_MS);
      s.receive(serverMsg("decode_progress", { instance_id: 4, progress: 0.3 + i / 10, items: 200 + i, done: false }));
      c.lists.packetRows(0, 120);
      await answer();
    }
    expect(pages().map((m) => m.offset)).toEqual([0, 0, 0, 0, 0]);
    s.receive(serverMsg("decode_progress", { instance_id: 4, progress: 1, items: 300, done: true }));
    c.lists.packetRows(0, 120);
    await answer();
    await answer();
    expect(pages().map((m) => m.offset)).toEqual([0, 0, 0, 0, 0, 0, 1440, 3488]);
  });

  it("fetches a decoder with many items only around the waveform's view", () => {
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    c.connect();
    const s = FakeSocket.last();
    s.open();
    s.receive(serverMsg("decoders", { decoders: [decoder(4)] }));
    s.receive(serverMsg("decode_progress", { instance_id: 4, progress: 0.5, items: 10_000_000, done: false }));
    c.data.itemsView({ first: 1_000_000, spp: 100, width: 1000, dpr: 1 });
    vi.advanceTimersByTime(200);
    expect(s.sentJson().filter((m) => m.type === "items")).toMatchObject([{ instance_id: 4, from: 850_000, to: 1_300_000, min_len: 100 }]);
  });
});

describe("workspace requests", () => {
  function openConn() {
    FakeSocket.made = [];
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    c.connect();
    const s = FakeSocket.last();
    s.open();
    return { c, s };
  }

  it("sends a measure on a generator channel split into channel and generator, and reads its id", async () => {
    const { c, s } = openConn();
    const p = c.annotations.addMeasure("standard", 32768 + 3, 1, 2);
    const sent = s.sentJson().at(-1)!;
    expect(sent).toMatchObject({ type: "add_measure", channel: 3, generator: true, marker_a: 1, marker_b: 2, kinds: [] });
    s.receive(serverMsg("measure_added", { id: sent.id, measure_id: 7 }));
    expect(await p).toBe(7);
    c.annotations.moveMeasure(7, 10, 20);
    expect(s.sentJson().at(-1)).toEqual({ type: "move_measure", measure_id: 7, sample_a: 10, sample_b: 20 });
  });

  it("reads a form page with defaults and settles it with the error of an error reply", async () => {
    const { c, s } = openConn();
    const p = c.decoders.decoderConfig(4);
    const item = { ...guiItem, id: "name", item_type: "text_input" as const };
    s.receive(serverMsg("script_gui", { id: s.sentJson().at(-1)!.id, n_pages: 1, items: [item] }));
    expect(await p).toEqual({ n_pages: 1, page: 0, items: [item], error: null, logs: [] });
    const q = c.decoders.addDecoder("uart.js", {});
    s.receive(serverMsg("error", { id: s.sentJson().at(-1)!.id, code: "bad_script", message: "no such script" }));
    expect((await q).error).toMatch(/no such script/);
  });

  it("answers requests made while closed as offline", async () => {
    FakeSocket.made = [];
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    expect(await c.lists.hexFind([1, 2], 0, false)).toEqual({ index: null, ordinal: 0, count: 0 });
    expect((await c.generation.addPattern("p.js", {})).error).toBe("server offline");
  });
});

describe("item and hex pages", () => {
  it("asks item pages without the hidden decoders, refetches when that list changes, and drops answers of an older filter", async () => {
    FakeSocket.made = [];
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    c.connect();
    const s = FakeSocket.last();
    s.open();
    const pages = () => s.sentJson().filter((m) => m.type === "items_page");
    expect(c.lists.itemsPage(0, 100)).toEqual([]);
    expect(pages().at(-1)).toMatchObject({ offset: 0, count: 1200, hidden: [] });
    s.receive(serverMsg("item_rows", { id: pages().at(-1)!.id, total: 3, items: [itemRow(1), itemRow(2), itemRow(3)] }));
    await Promise.resolve();
    expect(c.lists.itemRowCount()).toBe(3);
    expect(c.lists.itemsPage(1, 2)).toEqual([
      { ...itemRow(2), index: 1 },
      { ...itemRow(3), index: 2 },
    ]);
    c.decoders.setHiddenDecoders([4]);
    c.lists.itemsPage(0, 100);
    expect(pages().at(-1)).toMatchObject({ hidden: [4] });
    // A filter set while that page is on its way makes its answer stale.
    c.lists.setItemFilter({ ...(await import("../format/parse")).emptyRowFilter(), title: "x" });
    s.receive(serverMsg("item_rows", { id: pages().at(-1)!.id, total: 9, items: [itemRow(5)] }));
    await Promise.resolve();
    expect(c.lists.itemsPage(0, 100)).toEqual([]);
    expect(pages().at(-1)!.filter).toMatchObject({ title: "x" });
  });

  it("tells a page's arrival to the list views alone, so the waveform does not redraw for it", async () => {
    FakeSocket.made = [];
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    const progress = vi.fn();
    const lists = vi.fn();
    c.bind({ progress, lists });
    c.connect();
    const s = FakeSocket.last();
    s.open();
    progress.mockClear();
    c.lists.itemsPage(0, 100);
    const ask = s
      .sentJson()
      .filter((m) => m.type === "items_page")
      .at(-1)!;
    s.receive(serverMsg("item_rows", { id: ask.id, total: 1, items: [itemRow(1)] }));
    await Promise.resolve();
    expect(lists).toHaveBeenCalledTimes(1);
    expect(progress).not.toHaveBeenCalled();
  });

  it("pages the merged hex bytes by sets of 4096", () => {
    FakeSocket.made = [];
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    c.connect();
    const s = FakeSocket.last();
    s.open();
    c.lists.hexPage(8192, 1024);
    expect(s.sentJson().at(-1)).toMatchObject({ type: "hex_page_merged", offset: 8192 - 1536, count: 4096, hidden: [] });
  });
});

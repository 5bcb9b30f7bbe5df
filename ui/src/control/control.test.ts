import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ControlConnection, defaultCapabilities } from "./control";
import { LivenessWatcher } from "./liveness";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.made = [];
});
afterEach(() => vi.useRealTimers());

/** A capabilities answer as the server writes it. */
const capsAnswer = (id: unknown, device: string, over: Record<string, unknown> = {}) => ({
  type: "capabilities",
  id,
  device,
  ...defaultCapabilities(),
  error: null,
  ...over,
});

const workspace = (workspace_id: number) => ({
  workspace_id,
  device: "egret",
  device_name: "Egret",
  state: "idle",
  last_sample: 0,
  sample_rate: 0,
  requested_samples: 0,
  decoders: 0,
  clients: 1,
  capturing: false,
});
const libraryScript = (file_name: string, file_access: boolean) => ({
  file_name,
  name: file_name,
  version: "1",
  author: "",
  description: "",
  help_url: "",
  capabilities: { decode: true, trigger: false, builder: false, builder_object: false, demo: false, pattern: false },
  origin_url: "",
  modified: false,
  file_access,
});

function open(): [ControlConnection, FakeSocket] {
  const c = new ControlConnection("ws://x", fakeSockets, realTimers);
  c.connect();
  return [c, FakeSocket.last()];
}

describe("control connection", () => {
  it("sends queued requests in order once open", () => {
    const [c, s] = open();
    c.sendControl({ type: "sync_scripts" });
    c.sendControl({ type: "acknowledge_crashes" });
    expect(s.sent).toEqual([]);
    s.open();
    c.sendControl({ type: "discard_autosaves" });
    expect(s.sentJson().map((m) => m.type)).toEqual(["sync_scripts", "acknowledge_crashes", "discard_autosaves"]);
  });

  it("settles two workspace lists by their own answers in either order", async () => {
    const [c, s] = open();
    s.open();
    const a = c.listWorkspaces();
    const b = c.listWorkspaces();
    const [ida, idb] = s.sentJson().map((m) => m.id);
    s.receive({ type: "workspaces", id: idb, workspaces: [workspace(2)] });
    s.receive({ type: "workspaces", id: ida, workspaces: [workspace(1)] });
    expect((await a)[0].workspace_id).toBe(1);
    expect((await b)[0].workspace_id).toBe(2);
  });

  it("settles a request on its time-out and ignores the late answer", async () => {
    const [c, s] = open();
    s.open();
    const p = c.listWorkspaces(100);
    vi.advanceTimersByTime(101);
    expect(await p).toEqual([]);
    s.receive({ type: "workspaces", id: 1, workspaces: [workspace(9)] });
    expect(c.waiting).toBe(0);
  });

  it("settles a request at once from an error reply with its id", async () => {
    const [c, s] = open();
    s.open();
    const p = c.deviceCapabilities("egret");
    s.receive({ type: "error", id: 1, code: "not_available", message: "no" });
    expect(await p).toEqual(defaultCapabilities());
    // An error reply is not an answer: nothing is cached, so the next call asks again.
    c.deviceCapabilities("egret");
    expect(s.sentJson().filter((m) => m.type === "device_capabilities")).toHaveLength(2);
  });

  it("asks a tab's capabilities again when the link comes back, until they come", async () => {
    const [c, s] = open();
    const got: unknown[] = [];
    const stop = c.watchCapabilities("egret", (caps) => got.push(caps.sample_rates));
    // The server is unreachable: the ask times out and the tab has the defaults.
    await vi.advanceTimersByTimeAsync(5001);
    expect(got).toEqual([defaultCapabilities().sample_rates]);
    s.close();
    await vi.advanceTimersByTimeAsync(2000);
    const again = FakeSocket.last();
    expect(again).not.toBe(s);
    again.open();
    const asks = again.sentJson().filter((m) => m.type === "device_capabilities");
    expect(asks.length).toBeGreaterThanOrEqual(1);
    again.receive(capsAnswer(asks.at(-1)!.id, "egret", { sample_rates: [250, 125] }));
    await vi.advanceTimersByTimeAsync(0);
    expect(got.at(-1)).toEqual([250, 125]);
    // Once answered, a later reopening asks nothing more.
    again.close();
    await vi.advanceTimersByTimeAsync(5001);
    FakeSocket.last().open();
    expect(
      FakeSocket.last()
        .sentJson()
        .filter((m) => m.type === "device_capabilities"),
    ).toHaveLength(0);
    expect(got.at(-1)).toEqual([250, 125]);
    stop();
  });

  it("caches capabilities, without the answer's own fields", async () => {
    const [c, s] = open();
    s.open();
    const p1 = c.deviceCapabilities("heron");
    const p2 = c.deviceCapabilities("heron");
    expect(s.sentJson()).toHaveLength(2);
    s.receive(capsAnswer(1, "heron", { sample_rates: [1, 2] }));
    s.receive(capsAnswer(2, "heron", { sample_rates: [1, 2] }));
    const rec = await p1;
    await p2;
    expect(rec).toEqual({ ...defaultCapabilities(), sample_rates: [1, 2] });
    expect(await c.deviceCapabilities("heron")).toBe(c.cachedCapabilities("heron"));
    expect(s.sent).toHaveLength(2);
    expect(c.capsCounter()).toBe(2);
  });

  it("cuts long error texts and settles script operations with them", async () => {
    const [c, s] = open();
    s.open();
    const p = c.scriptOperation({ type: "delete_scripts", file_names: [] });
    s.receive({ type: "error", id: 1, code: "bad", message: "m".repeat(200) });
    const r = await p;
    expect(r.error).toBe("bad: " + "m".repeat(160) + "…");
  });

  it("raises the mismatch signal and keeps an unchanged identity", () => {
    const [c, s] = open();
    s.open();
    const info = { type: "server_info", protocol: 8, version: "1", commit: "c", date: "d", script_api: 3, sdk: "s" };
    s.receive(info);
    const first = c.identity();
    s.receive(info);
    expect(c.identity()).toBe(first);
    expect(c.mismatch()).toBeNull();
    s.receive({ ...info, protocol: 7 });
    expect(c.mismatch()).toBe(7);
  });

  it("keeps the mirrored state when a message of it has a field of the wrong type, instead of reading it as zero", () => {
    const [c, s] = open();
    s.open();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    s.receive({ type: "autosave_state", enabled: true, interval_s: 120, max_mb: 256, dir: "/a", recovered: [] });
    s.receive({ type: "autosave_state", enabled: true, interval_s: "60", max_mb: 256, dir: "/a", recovered: [] });
    expect(c.autosave()).toEqual({ enabled: true, interval_s: 120, max_mb: 256, dir: "/a", recovered: [] });
    s.receive({ type: "proxy_state", mode: "manual", host: "p", port: 8080, user: "", has_password: true, effective: null, note: null });
    s.receive({ type: "proxy_state", mode: "manual", host: "p", port: "8080", user: "", has_password: true, effective: null, note: null });
    expect(c.proxy()).toEqual({ mode: "manual", host: "p", port: 8080, user: "", has_password: true, effective: "", note: "" });
  });

  it("logs attached devices and probe changes, not reorders", () => {
    const [c, s] = open();
    s.open();
    const a = { serial: "1", description: "Egret", model: "egret", probes: [], booting: false };
    const b = { serial: "2", description: "Heron", model: "heron", probes: [null, null], booting: false };
    const devices = (list: unknown[]) => ({ type: "hw_devices", id: null, devices: list, monitor_active: true, demo: [] });
    s.receive(devices([a, b]));
    expect(c.hwLog().map((l) => l.replace(/^\[[^\]]*\] /, ""))).toEqual(["[hw] Device attached: Egret sn=1", "[hw] Device attached: Heron sn=2"]);
    s.receive(devices([b, a]));
    expect(c.hwLog()).toHaveLength(2);
    expect(c.hwDevices()[0].serial).toBe("2");
    s.receive(devices([{ ...b, probes: [null, "Q711"] }, a]));
    expect(c.hwLog()[2]).toMatch(/\[hw\] Probes on sn=2: B: Q711$/);
  });

  it("tells a server that refuses the connection (close 1008 before any message, twice in a row) from other closes", () => {
    const refusal = (s: FakeSocket) => s.closeWith(1008, "refused: this connection did not present the server's connection secret");
    const cases: [string, ((s: FakeSocket) => void)[], boolean][] = [
      ["refused twice", [refusal, refusal], true],
      // A desktop page's first socket may go out before its secret came.
      ["refused once, then let in", [refusal, (s) => s.receive({ type: "server_info", protocol: 8 })], false],
      ["abnormal closes", [(s) => s.closeWith(1006), (s) => s.closeWith(1006)], false],
      ["closes without a code", [(s) => s.close(), (s) => s.close()], false],
      ["1008 after the server spoke", [refusal, (s) => (s.receive({ type: "server_info", protocol: 8 }), s.closeWith(1008))], false],
    ];
    for (const [name, steps, refused] of cases) {
      FakeSocket.made = [];
      const [c] = open();
      for (const step of steps) {
        FakeSocket.last().open();
        step(FakeSocket.last());
        vi.advanceTimersByTime(2000);
      }
      expect(c.refused(), name).toBe(refused);
    }
    // Refused, then let in by a later socket: cleared by its first message.
    FakeSocket.made = [];
    const [c, s] = open();
    s.open();
    refusal(s);
    vi.advanceTimersByTime(2000);
    FakeSocket.last().open();
    refusal(FakeSocket.last());
    expect(c.refused()).toBe(true);
    vi.advanceTimersByTime(2000);
    FakeSocket.last().open();
    expect(c.refused()).toBe(true);
    FakeSocket.last().receive({ type: "server_info", protocol: 8 });
    expect(c.refused()).toBe(false);
  });

  it("reconnects 2 s after a close: a request sent on the closed socket is lost, one not yet sent waits for the next", async () => {
    const [c, s] = open();
    s.open();
    const sent = c.fetchReport();
    const op = c.scriptOperation({ type: "delete_scripts", file_names: ["a.js"] });
    s.close();
    // The answers could only have come on that socket.
    expect(await sent).toEqual({ error: "server connection lost" });
    expect(await op).toMatchObject({ error: "server connection lost", affected: [] });
    const queued = c.fetchReport();
    expect(FakeSocket.made).toHaveLength(1);
    vi.advanceTimersByTime(2000);
    expect(FakeSocket.made).toHaveLength(2);
    expect(c.waiting).toBe(1);
    const again = FakeSocket.last();
    again.open();
    const ask = again.sentJson().find((m) => m.type === "fetch_report")!;
    again.receive({ type: "report_text", id: ask.id, text: "[server]" });
    expect(await queued).toEqual({ text: "[server]" });
    // A socket that closes before it opens loses nothing that waits for it.
    again.close();
    const next = c.fetchReport();
    vi.advanceTimersByTime(2000);
    FakeSocket.last().close();
    expect(c.waiting).toBe(1);
    vi.advanceTimersByTime(30000);
    expect(await next).toEqual({ error: "the server did not answer" });
  });
});

describe("liveness watcher", () => {
  it("reports down from the fourth failure and asks for a restart once per outage", () => {
    const downs: boolean[] = [];
    const w = new LivenessWatcher("ws://x", { onDown: (first) => downs.push(first) }, fakeSockets, realTimers);
    w.start();
    for (let i = 0; i < 3; i++) {
      FakeSocket.last().close();
      vi.advanceTimersByTime(700);
    }
    expect(w.serverUp[0]()).toBeUndefined();
    FakeSocket.last().close();
    expect(w.serverUp[0]()).toBe(false);
    vi.advanceTimersByTime(3000);
    FakeSocket.last().close();
    expect(downs).toEqual([true, false]);
    vi.advanceTimersByTime(3000);
    FakeSocket.last().open();
    expect(w.serverUp[0]()).toBe(true);
  });

  it("a retry probes at once, once, and the next probe keeps its turn after it", () => {
    const w = new LivenessWatcher("ws://x", {}, fakeSockets, realTimers);
    w.start();
    for (let i = 0; i < 4; i++) {
      FakeSocket.last().close();
      vi.advanceTimersByTime(700);
    }
    expect(w.serverUp[0]()).toBe(false);
    // Between probes: at once, not 3 s later, and the waiting turn is dropped.
    const made = FakeSocket.made.length;
    w.retry();
    expect(FakeSocket.made).toHaveLength(made + 1);
    expect(w.retrying[0]()).toBe(true);
    // A probe is on its way: a second retry waits for it rather than opening another socket.
    w.retry();
    expect(FakeSocket.made).toHaveLength(made + 1);
    FakeSocket.last().close();
    expect(w.retrying[0]()).toBe(false);
    vi.advanceTimersByTime(2999);
    expect(FakeSocket.made).toHaveLength(made + 1);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.made).toHaveLength(made + 2);
    w.retry();
    expect(FakeSocket.made).toHaveLength(made + 2);
    FakeSocket.last().open();
    expect(w.serverUp[0]()).toBe(true);
    expect(w.retrying[0]()).toBe(false);
  });

  it("asks whether the address answers plain HTTP before it reports the server down", async () => {
    for (const answers of [true, false]) {
      FakeSocket.made = [];
      let asked = 0;
      const w = new LivenessWatcher("ws://x", { answersHttp: async () => (asked++, answers) }, fakeSockets, realTimers);
      w.start();
      for (let i = 0; i < 3; i++) {
        FakeSocket.last().close();
        vi.advanceTimersByTime(700);
      }
      expect(asked).toBe(0);
      FakeSocket.last().close();
      expect(w.serverUp[0]()).toBeUndefined();
      await vi.advanceTimersByTimeAsync(0);
      expect([asked, w.serverUp[0](), w.refusesPage[0]()]).toEqual([1, false, answers]);
      // The next probe comes after the answer, and a server that lets the page in clears it.
      await vi.advanceTimersByTimeAsync(3000);
      FakeSocket.last().open();
      expect([w.serverUp[0](), w.refusesPage[0]()]).toEqual([true, false]);
      w.stop();
    }
  });

  it("gives up on a socket that does not open within 2 s", () => {
    const w = new LivenessWatcher("ws://x", {}, fakeSockets, realTimers);
    w.start();
    const s = FakeSocket.last();
    vi.advanceTimersByTime(2000);
    expect(s.readyState).toBe(3);
  });
});

describe("control requests", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.made = [];
  });
  afterEach(() => vi.useRealTimers());

  it("probes a file and falls back after 5 s", async () => {
    const [c, s] = open();
    s.open();
    const p = c.probeFile("/a.quarv");
    const id = s.sentJson()[0].id as number;
    s.receive({ type: "file_info", id, device: "egret", device_name: "Egret", channels: 2, sample_rate: 5, requested_samples: 9, error: null });
    expect(await p).toEqual({ device: "egret", device_name: "Egret", channels: 2, sample_rate: 5, requested_samples: 9, error: "" });
    const q = c.probeFile("/b.quarv");
    vi.advanceTimersByTime(5000);
    expect(await q).toMatchObject({ device: "", error: "the server did not answer" });
  });

  it("tells a report from a refusal or no answer, which never pass for its text", async () => {
    const [c, s] = open();
    s.open();
    const ok = c.fetchReport();
    const refused = c.fetchReport();
    const silent = c.fetchReport();
    const [a, b] = s.sentJson().map((m) => m.id as number);
    s.receive({ type: "error", id: b, code: "internal", message: "no log" });
    s.receive({ type: "report_text", id: a, text: "[server]" });
    vi.advanceTimersByTime(30000);
    expect(await ok).toEqual({ text: "[server]" });
    expect(await refused).toEqual({ error: "internal: no log" });
    expect(await silent).toEqual({ error: "the server did not answer" });
  });

  it("gives every request an id of its own, so an answer or an error settles only its own request", async () => {
    const [c, s] = open();
    s.open();
    const op = c.scriptOperation({ type: "delete_scripts", file_names: ["a.js"] });
    const det = c.scriptDetails("a.js", null);
    const use = c.scriptUsage();
    const list = c.listWorkspaces();
    const caps = c.deviceCapabilities("egret");
    const probe = c.probeFile("/a.quarv");
    const report = c.fetchReport();
    c.askOnlineScripts();
    expect(s.sentJson().map((m) => m.id)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    // An answer of another kind under a waiting id is not that request's answer.
    s.receive({ type: "report_text", id: 1, text: "not a script result" });
    expect(c.waiting).toBe(7);
    s.receive({ type: "script_usage", id: 3, usage: [{ file_name: "a.js", instances: 1, workspaces: 1 }] });
    s.receive({ type: "error", id: 2, code: "not_available", message: "no scripts" });
    s.receive({ type: "script_op_result", id: 1, error: null, affected: ["a.js"], skipped_modified: [], failed: [] });
    s.receive({ type: "error", id: 5, code: "unknown_device", message: "egret" });
    expect(c.waiting).toBe(3);
    expect(await use).toEqual([{ file_name: "a.js", instances: 1, workspaces: 1 }]);
    expect(await det).toEqual({ details: null, error: "not_available: no scripts" });
    expect(await op).toEqual({ error: "", affected: ["a.js"], skipped_modified: [], failed: [] });
    expect(await caps).toEqual(defaultCapabilities());
    s.receive({ type: "workspaces", id: 4, workspaces: [] });
    s.receive({ type: "report_text", id: 7, text: "[server]" });
    s.receive({ type: "file_info", id: 6, device: "egret", device_name: "Egret", channels: 2, sample_rate: 5, requested_samples: 9, error: null });
    expect([await list, await report, (await probe).device]).toEqual([[], { text: "[server]" }, "egret"]);
    // Ids keep counting after answers: none is given twice.
    void c.listWorkspaces();
    expect(s.sentJson().at(-1)!.id).toBe(9);
  });

  it("settles a request whose answer has the wrong shape as an error, at once", async () => {
    const cases: [string, (c: ControlConnection) => Promise<unknown>, Record<string, unknown>, unknown][] = [
      ["report without its text", (c) => c.fetchReport(), { type: "report_text" }, { error: "bad_answer: the server's report_text answer could not be read" }],
      [
        "report sent, error a number",
        (c) => c.sendReport("x"),
        { type: "report_sent", error: 3 },
        "bad_answer: the server's report_sent answer could not be read",
      ],
      [
        "script result listing numbers",
        (c) => c.scriptOperation({ type: "delete_scripts", file_names: [] }),
        { type: "script_op_result", error: null, affected: [1], skipped_modified: [], failed: [] },
        { error: "bad_answer: the server's script_op_result answer could not be read", affected: [], skipped_modified: [], failed: [] },
      ],
      [
        "file info with channels as text",
        (c) => c.probeFile("/a.quarv").then((p) => p.error),
        { type: "file_info", device: "egret", device_name: "Egret", channels: "2", sample_rate: 5, requested_samples: 9, error: null },
        "bad_answer: the server's file_info answer could not be read",
      ],
      ["workspace entry without its id", (c) => c.listWorkspaces().then((l) => l.length), { type: "workspaces", workspaces: [{ device: "egret" }] }, 0],
    ];
    for (const [name, ask, answer, expected] of cases) {
      FakeSocket.made = [];
      vi.spyOn(console, "warn").mockImplementation(() => {});
      const [c, s] = open();
      s.open();
      const p = ask(c);
      s.receive({ ...answer, id: s.sentJson()[0].id });
      expect(c.waiting, name).toBe(0);
      expect(await p, name).toEqual(expected);
    }
  });

  it("queues file-access requests once per script, never for declined or granted ones", async () => {
    const [c, s] = open();
    s.open();
    const names = () => c.fileAccessQueue().map((r) => r.file_name);
    const library = (scripts: unknown[]) => ({ type: "scripts", scripts, library_dir: "/lib", library_dir_pinned: false, vscode_path: null });
    s.receive(library([libraryScript("granted.js", true)]));
    for (const f of ["log.js", "log.js", "granted.js", "csv.js"]) s.receive({ type: "script_file_access_request", file_name: f, path: "/tmp/" + f });
    expect(names()).toEqual(["log.js", "csv.js"]);
    c.declineFileAccess("log.js");
    s.receive({ type: "script_file_access_request", file_name: "log.js", path: "/tmp/x" });
    expect(names()).toEqual(["csv.js"]);
    // A grant that fails keeps the request; one that works removes it.
    const first = c.allowFileAccess("csv.js");
    s.receive({ type: "script_op_result", id: s.sentJson().at(-1)!.id, error: null, affected: [], skipped_modified: [], failed: ["csv.js"] });
    expect(await first).toBe("csv.js");
    expect(names()).toEqual(["csv.js"]);
    const second = c.allowFileAccess("csv.js");
    s.receive({ type: "script_op_result", id: s.sentJson().at(-1)!.id, error: null, affected: ["csv.js"], skipped_modified: [], failed: [] });
    expect(await second).toBeNull();
    expect(names()).toEqual([]);
    // A library entry that gains the grant drops its queued request.
    s.receive({ type: "script_file_access_request", file_name: "new.js", path: "/p" });
    s.receive(library([libraryScript("new.js", true)]));
    expect(names()).toEqual([]);
  });

  it("resolves a shut-down when the connection closes", async () => {
    const [c, s] = open();
    s.open();
    const p = c.shutdownServer();
    expect(s.sentJson().at(-1)).toEqual({ type: "shutdown" });
    s.close();
    await p;
    const [c2] = open();
    await c2.shutdownServer(); // not open: at once
  });
});

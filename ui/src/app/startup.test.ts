import { afterEach, describe, expect, it, vi } from "vitest";
import { fileTabName, homePanel, urlTab, viewWindowKey } from "../shell/deviceProfile";
import { restoreIntro, restoreOkLabel, restoreRowState, restoreWarning } from "./restoreTexts";
import { workspaceRow, workspaceSummary } from "./workspaceRows";
import type { WorkspaceEntry } from "../control/control";
import { groupDigits } from "../format/quantity";
import { probeServers } from "../link/probe";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";

/** A workspace list entry as the server writes it, with what the case names. */
const entry = (e: Partial<WorkspaceEntry> & { workspace_id: number }): WorkspaceEntry => ({
  device: "",
  device_name: "",
  state: "idle",
  last_sample: 0,
  sample_rate: 0,
  requested_samples: 0,
  decoders: 0,
  clients: 0,
  capturing: false,
  ...e,
});

describe("page URL", () => {
  it.each([
    ["?view=hex", "hex"],
    ["?view=log&ws=osprey&attach=3", "log"],
    ["?view=waveform", null],
    ["", null],
  ])("view window of %s", (q, key) => expect(viewWindowKey(q)).toBe(key));

  it.each([
    ["?ws=osprey&attach=12", { deviceId: "osprey", attach: 12 }],
    ["?ws=osprey&attach=0", { deviceId: "osprey", attach: null }],
    ["?ws=hw:AB12&attach=x", { deviceId: "hw:AB12", attach: null }],
    ["?attach=5", null],
  ])("tab of %s", (q, tab) => expect(urlTab(q)).toEqual(tab));

  it.each([
    ["?view=hex&home=right", "right"],
    ["?view=hex&home=bottom", "bottom"],
    ["?view=hex", "bottom"],
  ])("a view window of %s docks back into the %s panel", (q, home) => expect(homePanel(q)).toBe(home));

  it("names a file tab after the file", () => {
    expect(fileTabName("C:\\caps\\Bus run.QUARV")).toBe("Bus run");
    expect(fileTabName("/home/a/x.quarv.bak")).toBe("x.quarv.bak");
  });
});

describe("restore offer", () => {
  const rows = [
    workspaceRow(entry({ workspace_id: 1, device_name: "A", last_sample: 2000000, sample_rate: 1e6, decoders: 1 })),
    workspaceRow(entry({ workspace_id: 2, device_name: "B", capturing: true })),
    workspaceRow(entry({ workspace_id: 3, device_name: "C", clients: 2 })),
  ];

  it("summarises a workspace", () => {
    expect(workspaceSummary(rows[0])).toBe(`${groupDigits("2000000")} samples · 2 s · 1 decoder`);
    expect(workspaceSummary(rows[1])).toBe("no data");
  });

  it("warns about running captures and shared workspaces, or about the armed row", () => {
    expect(restoreWarning(rows, null)).toBe(
      "A capture is still running: leaving it unchecked does not stop it. One workspace is driven by another client: reopening joins it, closing it ends their session too.",
    );
    expect(restoreWarning(rows, rows[2])).toBe("Closing C frees its device and loses its captured data, and the client attached to it is cut off.");
    expect(restoreIntro(3)).toMatch(/^3 workspaces are still running on the Quarvel server\. Reopening/);
  });

  it("words the headless list, and says when it is empty", () => {
    expect(restoreIntro(1, "headless")).toMatch(/^One workspace runs on the Quarvel server with no client attached\. Opening one attaches/);
    expect(restoreIntro(0, "headless")).toMatch(/^The Quarvel server runs no headless workspace/);
  });

  it.each([
    [{ workspace_id: 4, device: "egret", state: "idle" }, [], "Ready", "--ok-hi"],
    [{ workspace_id: 5, device: "hw:1234567", state: "done" }, ["1234567"], "Device booting…", "--phase-config"],
    [{ workspace_id: 6, device: "hw:1234567", state: "sampling", capturing: true }, ["1234567"], "Capturing…", "--phase-sampling"],
    [{ workspace_id: 7, device: "egret", state: "strange" }, [], "strange", "--idle"],
  ])("row %# shows its state with the state's colour", (e, booting, text, color) =>
    expect(restoreRowState(workspaceRow(entry(e)), new Set(booting))).toEqual({ text, color }),
  );

  it.each([
    [1, 1, "Open it"],
    [3, 3, "Open all"],
    [3, 2, "Open selected (2)"],
    [3, 0, "Open selected (0)"],
  ])("labels the OK button for %i rows, %i selected", (n, sel, label) => expect(restoreOkLabel(n, sel)).toBe(label));
});

describe("start-up server probing", () => {
  afterEach(() => {
    vi.useRealTimers();
    FakeSocket.made = [];
  });

  it("offers only the servers that open within the time, in list order", async () => {
    vi.useFakeTimers();
    const list = [
      { id: "a", name: "A", host: "10.0.0.1", port: 4911 },
      { id: "b", name: "B", host: "10.0.0.2", port: 4912 },
      { id: "c", name: "C", host: "10.0.0.3", port: 4911 },
    ];
    const done = probeServers(list, 2000, fakeSockets);
    expect(FakeSocket.made.map((s) => s.url)).toEqual(["ws://10.0.0.1:4911", "ws://10.0.0.2:4912", "ws://10.0.0.3:4911"]);
    FakeSocket.made[2].open();
    FakeSocket.made[0].onerror?.({});
    await vi.advanceTimersByTimeAsync(1999);
    FakeSocket.made[1].open();
    expect((await done).map((s) => s.id)).toEqual(["b", "c"]);
    expect(FakeSocket.made.every((s) => s.readyState === 3)).toBe(true);
  });

  it("gives up on a server that stays silent", async () => {
    vi.useFakeTimers();
    const done = probeServers([{ id: "a", name: "", host: "lab", port: 1 }], 2000, fakeSockets);
    await vi.advanceTimersByTimeAsync(2000);
    FakeSocket.made[0].open();
    expect(await done).toEqual([]);
  });
});

describe("autosave recovery", () => {
  it.each([
    [1536, "2 kB"],
    [300, "1 kB"],
    [5 * 1048576, "5 MB"],
  ])("%i bytes show as %s", async (bytes, text) => {
    const { autosaveSize } = await import("../shell/recoverTexts");
    expect(autosaveSize(bytes)).toBe(text);
  });

  it("words its intro", async () => {
    const { recoverIntro } = await import("../shell/recoverTexts");
    expect(recoverIntro(2)).toMatch(/^2 workspaces were autosaved by the previous session and never written/);
  });
});

// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { serverMsg } from "../protocol/decodeServer";
import { WorkspaceView } from "./workspaceView";
import { WorkspaceConnection } from "../session/workspaceConnection";
import { PROFILES, ProfileDevice } from "../devices/profiles";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";
import type { VacInfo } from "../protocol/wire.gen";

const decoder = (instance_id: number) => ({ instance_id, file_name: "meter.js", name: "Meter" });
const curve = (v: Partial<VacInfo>): VacInfo => ({
  vac_id: 0,
  unit: "",
  color: "",
  label: "",
  size: 1,
  min: null,
  max: null,
  first_sample: null,
  last_sample: null,
  ...v,
});

const raf = { request: () => 0, cancel: () => {}, now: () => 0 };

function make() {
  FakeSocket.made = [];
  const conn = new WorkspaceConnection("curlew-1", new ProfileDevice(PROFILES["curlew-1"]), "ws://x", null, false, null, fakeSockets, realTimers);
  conn.connect();
  const s = FakeSocket.last();
  s.open();
  return { view: new WorkspaceView("t1", "Curlew", conn, raf), s, conn };
}

beforeEach(() => localStorage.clear());

describe("workspace view", () => {
  it("restores an older state with channelOrder and hiddenChannels", () => {
    const { view } = make();
    view.restoreUiState(JSON.stringify({ v: 1, channelOrder: [3, 2, 1, 0], hiddenChannels: [1], selectedChannel: 2 }));
    expect(view.rows.rowOrder[0]()).toEqual(["c3", "c2", "c1", "c0"]);
    expect([...view.rows.hiddenRows[0]()]).toEqual(["c1"]);
    expect(view.selection.currentRow[0]()).toBe("c2");
    expect(view.rows.displayedRows()).toEqual(["c3", "c2", "c0"]);
  });

  it("keeps the saved fields it does not use itself, so pushing the state back loses none of them", () => {
    const { view } = make();
    const saved = { v: 1, dockOpen: ["device", "trigger"], probeModels: { "0": "LP-1" }, showAnnotations: false, overlayGrid: { step: 5 } };
    view.restoreUiState(JSON.stringify(saved));
    expect(JSON.parse(view.uiStateJson())).toMatchObject(saved);
  });

  it("shows decoder curves as weighted tracks after the channels, named in decoder order, and saves their settings", () => {
    const { view, s } = make();
    s.receive(serverMsg("decoders", { decoders: [decoder(5), decoder(2)] }));
    expect(view.rows.curveTracks()).toEqual([]);
    const asks = s.sentJson().filter((m) => m.type === "vacs");
    expect(asks.map((m) => m.instance_id)).toEqual([5, 2]);
    s.receive(serverMsg("vacs", { id: asks[1].id, instance_id: 2, vacs: [curve({ vac_id: 0, size: 1, min: 0, max: 1 })] }));
    s.receive(
      serverMsg("vacs", { id: asks[0].id, instance_id: 5, vacs: [curve({ vac_id: 3, size: 3, min: 1, max: 10 }), curve({ vac_id: 4, min: null, max: null })] }),
    );
    const tracks = view.rows.curveTracks();
    expect(tracks.map((t) => [t.key, t.name])).toEqual([
      ["v5:3", "A0"],
      ["v5:4", "A1"],
      ["v2:0", "A2"],
    ]);
    const rows = view.rows.displayedRows();
    expect(rows.slice(-3)).toEqual(["v5:3", "v5:4", "v2:0"]);
    expect(view.rows.rowWeight("v5:3", tracks)).toBe(3);
    expect(view.rows.rowWeight("c0", tracks)).toBe(1);
    view.rows.setVacView("v5:3", { size: 9 });
    expect(view.rows.rowWeight("v5:3", tracks)).toBe(5);
    // Vertical zoom keeps within 1 to 64 and the centre within its limits.
    view.rows.setVacView("v2:0", { center: 0.9 });
    for (let i = 0; i < 8; i++) view.rows.zoomVac("v2:0", 2);
    expect(view.rows.vacViews[0]()["v2:0"]).toMatchObject({ zoom: 64, center: 0.75 }); // clamped at the first step, to zoom 2;
    view.rows.setVacView("v2:0", { zoom: 2, center: 0.99 });
    view.rows.zoomVac("v2:0", 0.5);
    expect(view.rows.vacViews[0]()["v2:0"]).toMatchObject({ zoom: 1, center: 0.5 });
    view.rows.toggleVacLog("v5:3");
    expect(view.rows.vacViews[0]()["v5:3"]).toMatchObject({ log: true, zoom: 1, center: 0.5, size: 9 });
    const saved = view.uiStateJson();
    const { view: other } = make();
    other.restoreUiState(saved);
    expect(other.rows.vacViews[0]()).toEqual(view.rows.vacViews[0]());
  });

  it("ignores a malformed state or another version", () => {
    const { view } = make();
    const before = view.uiStateJson();
    view.restoreUiState("{oops");
    view.restoreUiState(JSON.stringify({ v: 2, rowOrder: ["c1"] }));
    expect(view.uiStateJson()).toBe(before);
  });

  it("round-trips its own saved state", () => {
    const a = make().view;
    a.rows.renameChannel(2, "  SCL ");
    a.rows.hideRow("c0");
    a.rows.moveRow("c3", "c1", false);
    const text = a.uiStateJson();
    const b = make().view;
    b.restoreUiState(text);
    expect(b.uiStateJson()).toBe(text);
    expect(b.rows.labelOf(2)).toBe("SCL");
  });

  it("takes from a later state only names and capture settings, and sends none of it back", () => {
    const { view, s } = make();
    const applied: unknown[] = [];
    view.applyCaptureSetup = (setup) => applied.push(setup);
    view.restoreUiState(JSON.stringify({ v: 1, viewport: { first: 10, spp: 2 }, rowOrder: ["c1", "c0"], channelLabels: { 0: "TX" } }));
    // Another tab's state: its view position, rows and panels are its own.
    const other = {
      v: 1,
      viewport: { first: 500, spp: 9 },
      scrollTop: 40,
      rowOrder: ["c0", "c1"],
      hiddenRows: ["c2"],
      channelLabels: { 0: "TX", 3: "CLK" },
      captureSetup: { sample_rate: 5 },
    };
    view.restoreUiState(JSON.stringify(other));
    expect(view.viewport.current[0]()).toEqual({ first: 10, spp: 2 });
    expect(view.rows.rowOrder[0]().slice(0, 2)).toEqual(["c1", "c0"]);
    expect(view.scrollTop[0]()).toBe(0);
    expect([...view.rows.hiddenRows[0]()]).toEqual([]);
    expect([view.rows.labelOf(0), view.rows.labelOf(3)]).toEqual(["TX", "CLK"]);
    expect(applied).toEqual([{ sample_rate: 5 }]);
    const sets = () => s.sentJson().filter((m) => m.type === "set_ui_state").length;
    view.pushUiState(false);
    expect(sets()).toBe(0);
    view.rows.renameChannel(1, "RX");
    // Nothing before the server answered the open: the workspace's own state is on its way.
    view.pushUiState(false);
    expect(sets()).toBe(0);
    s.receive({ type: "hello", workspace_id: 3, state: "idle", last_sample: 0 });
    s.receive({ type: "log_history", lines: [] });
    view.pushUiState(false);
    expect(sets()).toBe(1);
  });

  it("never hides the last visible row", () => {
    const { view } = make();
    for (const k of ["c0", "c1", "c2", "c3"]) view.rows.hideRow(k);
    expect(view.rows.displayedRows()).toEqual(["c3"]);
  });

  it("names a cleared channel after its label", () => {
    const { view } = make();
    view.rows.renameChannel(2, "   ");
    expect(view.rows.labelOf(2)).toBe("Channel 3");
  });

  it("keeps a re-armed acquisition on screen until its progress restarts", () => {
    const { view, s } = make();
    s.receive(serverMsg("hello", { workspace_id: 1, state: "idle", last_sample: 0, requested_samples: 1000 }));
    s.receive(serverMsg("progress", { last_sample: 800 }));
    s.receive(serverMsg("state", { state: "sampling", last_sample: 800 }));
    expect(view.capture.collectingSamples[0]()).toBe(true);
    s.receive(serverMsg("progress", { last_sample: 10 }));
    expect(view.capture.collectingSamples[0]()).toBe(false);
  });

  it("fits a capture that ended short when its centre lies beyond the data", () => {
    const { view, s } = make();
    view.viewport.viewWidth = 1000;
    s.receive(serverMsg("hello", { workspace_id: 1, state: "idle", last_sample: 0, requested_samples: 100000 }));
    s.receive(serverMsg("state", { state: "sampling", last_sample: 0 }));
    view.viewport.current[1]({ first: 80000, spp: 10 });
    s.receive(serverMsg("state", { state: "done", last_sample: 5000 }));
    expect(view.viewport.current[0]()).toEqual({ first: 0, spp: 5 });
  });
});

describe("row operations", () => {
  it("hides many rows only while one stays visible, and hides the others", () => {
    const { view } = make();
    view.rows.hideRows(["c0", "c1", "c2", "c3"]);
    expect(view.rows.hiddenRows[0]().size).toBe(0);
    view.rows.hideOtherRows(["c2"], ["c0", "c1", "c2", "c3"]);
    expect(view.rows.displayedRows()).toEqual(["c2"]);
    view.rows.showAllRows();
    view.rows.hideOtherRows([], ["c0", "c1"]);
    expect(view.rows.displayedRows()).toHaveLength(4);
  });

  it("pins rows first and never a generation row", () => {
    const { view } = make();
    view.rows.pinRows(["c2", "gen:1"], true);
    expect([...view.rows.pinnedRows[0]()]).toEqual(["c2"]);
    expect(view.rows.displayedRows()).toEqual(["c2", "c0", "c1", "c3"]);
    view.rows.pinRows(["c2"], false);
    expect(view.rows.displayedRows()).toEqual(["c0", "c1", "c2", "c3"]);
  });

  it("groups rows at the anchor in their order and resets the order", () => {
    const { view } = make();
    view.rows.groupRows(["c3", "c0"], "c3");
    expect(view.rows.rowOrder[0]()).toEqual(["c1", "c2", "c0", "c3"]);
    view.rows.groupRows(["c1"], "c1");
    expect(view.rows.rowOrder[0]()).toEqual(["c1", "c2", "c0", "c3"]);
    view.rows.moveRow("c1", "c3", true);
    expect(view.rows.rowOrder[0]()).toEqual(["c2", "c0", "c3", "c1"]);
    expect(view.rows.initialOrder()).toBe(false);
    view.rows.resetRowOrder();
    expect(view.rows.initialOrder()).toBe(true);
  });

  it("selects ranges and toggles rows by click", () => {
    const { view } = make();
    view.selection.clickRow("c1", false, false);
    view.selection.clickRow("c3", false, true);
    expect(view.selection.selectedRows[0]()).toEqual(["c1", "c2", "c3"]);
    view.selection.clickRow("c2", true, false);
    expect(view.selection.selectedRows[0]()).toEqual(["c1", "c3"]);
    view.selection.stepRow(1, false);
    expect([view.selection.currentRow[0](), view.selection.selectedRows[0]()]).toEqual(["c3", ["c3"]]);
  });
});

describe("hover", () => {
  it("snaps to a transition of the hovered channel within 16 pixels unless Ctrl is held", () => {
    const { view, s } = make();
    s.receive(serverMsg("hello", { workspace_id: 1, state: "done", last_sample: 10000, requested_samples: 10000 }));
    view.viewport.current[1]({ first: 0, spp: 1 });
    view.selection.hoverAt(100, 2, false);
    expect(view.selection.hoverSample[0]()).toBe(100); // nothing known yet: the sample itself
    const asks = s.sentJson().filter((m) => m.type === "next_transition");
    s.receive(serverMsg("next_transition", { id: asks[0].id, sample: 90 }));
    s.receive(serverMsg("next_transition", { id: asks[1].id, sample: 130 }));
    view.selection.hoverAt(100, 2, false);
    expect([view.selection.hoverSample[0](), view.selection.hoverChannel[0]()]).toEqual([90, 2]);
    view.selection.hoverAt(100, 2, true);
    expect(view.selection.hoverSample[0]()).toBe(100);
    view.selection.hoverAt(100.4, null, false);
    expect(view.selection.hoverSample[0]()).toBe(100);
  });
});

describe("edge steps", () => {
  it("walks a given channel's transitions, waiting for an answer still on its way", () => {
    const { view, s } = make();
    s.receive(serverMsg("hello", { workspace_id: 1, state: "done", last_sample: 10000, requested_samples: 10000 }));
    view.viewport.current[1]({ first: 0, spp: 1 });
    view.selection.selectRow("c0");
    expect(view.edges.edgeStep(1, 1000, false, 3)).toBe(false);
    const ask = s
      .sentJson()
      .filter((m) => m.type === "next_transition")
      .at(-1)!;
    expect(ask).toMatchObject({ channel: 3, generator: false, from: 1000, dir: 1 });
    s.receive(serverMsg("next_transition", { id: ask.id, sample: 4000 }));
    view.edges.retryEdgeStep(1000);
    // The transition lands 2 pixels inside the right border.
    expect(view.viewport.current[0]()).toEqual({ first: 4000 - 998, spp: 1 });
    // Without a channel the step takes the selected one.
    view.edges.edgeStep(-1, 1000, false);
    expect(s.sentJson().at(-1)).toMatchObject({ type: "next_transition", channel: 0, from: 3002, dir: -1 });
  });
});

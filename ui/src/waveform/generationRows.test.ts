// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { serverMsg } from "../protocol/decodeServer";
import { WorkspaceView, channelKeyOf } from "../viewmodel/workspaceView";
import { WorkspaceConnection } from "../session/workspaceConnection";
import { PROFILES, ProfileDevice } from "../devices/profiles";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";
import { defaultCapabilities } from "../control/control";

const raf = { request: () => 0, cancel: () => {}, now: () => 0 };

function make(generator = true) {
  FakeSocket.made = [];
  const conn = new WorkspaceConnection("curlew-2", new ProfileDevice(PROFILES["curlew-2"]), "ws://x", null, false, null, fakeSockets, realTimers);
  conn.device.adoptCapabilities({ ...defaultCapabilities(), signal_generator: generator, differential_pairs: [{ first: 0, second: 1 }] });
  conn.connect();
  const s = FakeSocket.last();
  s.open();
  return { view: new WorkspaceView("t1", "Curlew", conn, raf), s, conn };
}

beforeEach(() => localStorage.clear());

describe("rows from the capture settings", () => {
  it("a generating operation adds one row per channel that is not an input, after every other row", () => {
    const { view, s } = make();
    expect(view.rows.displayedRows()).toEqual(["c0", "c1", "c2", "c3"]);
    s.receive(serverMsg("capture_config", { operation: "mixed", channel_io: ["output", "input", "open_drain"], edited_channels: [2] }));
    view.rows.pinRows(["c3", "gen:0"], true);
    expect(view.rows.displayedRows()).toEqual(["c3", "c0", "c1", "c2", "gen:0", "gen:2"]);
    expect(channelKeyOf("gen:2")).toBe(32768 + 2);
    expect(view.conn.capture.editedChannels()).toEqual([2]);
    s.receive(serverMsg("capture_config", { operation: "capture", channel_io: ["output"] }));
    expect(view.rows.displayedRows()).toEqual(["c3", "c0", "c1", "c2"]);
  });

  it("a device without a signal generator shows no generation rows", () => {
    const { view, s } = make(false);
    s.receive(serverMsg("capture_config", { operation: "generation", channel_io: ["output", "output"] }));
    expect(view.rows.displayedRows()).toEqual(["c0", "c1", "c2", "c3"]);
  });

  it("hides the clock channel in state mode and the second channel of an enabled differential pair", () => {
    const { view, s } = make();
    s.receive(serverMsg("capture_config", { mode: "state", state_clock_channel: 3, state_edge: "rising", differential: [true] }));
    expect(view.rows.displayedRows()).toEqual(["c0", "c2"]);
    s.receive(serverMsg("capture_config", { mode: "timing", state_clock_channel: 3, differential: [false] }));
    expect(view.conn.capture.captureSettings().state_clock_channel).toBeNull();
    expect(view.rows.displayedRows()).toEqual(["c0", "c1", "c2", "c3"]);
  });
});

describe("selection the waveform highlights", () => {
  it("entering configuring clears the selected item and the hex selection, keeping the item for its fade", () => {
    const { view, s } = make();
    const item = { channel: 1, start: 10, end: 20 };
    view.selection.setSelectedItem(item, 100);
    view.selection.setSelectedItem({ ...item }, 500);
    expect(view.selection.selectedItemAt).toBe(100);
    view.selection.hexSelection[1]([{ channel: 1, start: 0, end: 5 }]);
    s.receive(serverMsg("state", { state: "configuring", last_sample: 0 }));
    expect(view.selection.selectedItem[0]()).toBeNull();
    expect(view.selection.hexSelection[0]()).toEqual([]);
    expect(view.selection.lastSelectedItem).toEqual(item);
  });
});

describe("strip handles", () => {
  it.each([
    ["right handle moved right", 1000, 3000, { first: 1000, spp: 2 }],
    ["left handle moved left", 3000, 1000, { first: 1000, spp: 2 }],
  ])("%s", (_n, anchor, other, vp) => {
    const { view, s } = make();
    s.receive(serverMsg("hello", { workspace_id: 1, state: "done", last_sample: 100000, sample_rate: 1e6, requested_samples: 100000 }));
    view.viewport.resizeViewTo(anchor, other, 1000);
    expect(view.viewport.current[0]()).toEqual(vp);
  });
});

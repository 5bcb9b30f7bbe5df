// @vitest-environment jsdom
// The active tab's UI state kept on the server: a tab sends its own only once the server answered
// its open, so an attached tab that is answered late does not replace the workspace's state with
// its defaults (the names given in the other tabs).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoot } from "solid-js";
import { keepServerInStep } from "./serverSync";
import { serverMsg } from "../protocol/decodeServer";
import { WorkspaceView } from "../viewmodel/workspaceView";
import { WorkspaceConnection } from "../session/workspaceConnection";
import { PROFILES, ProfileDevice } from "../devices/profiles";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";
import { resetSettingsForTest } from "../settings/settings";
import type { ControlConnection } from "../control/control";
import type { TabEntry } from "../shell/tabs";

const raf = { request: () => 0, cancel: () => {}, now: () => 0 };

/** A tab on a workspace (attached to `attach`, else a new one) with its state kept in step; the socket is open. */
function tab(attach: number | null) {
  FakeSocket.made = [];
  const conn = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", attach, attach !== null, null, fakeSockets, realTimers);
  conn.connect();
  const s = FakeSocket.last();
  s.open();
  const view = new WorkspaceView("t1", "Egret", conn, raf);
  const control = {
    autosave: () => ({ enabled: false, interval_s: 300, max_mb: 512 }),
    proxy: () => ({ mode: "none", host: "", port: 0, user: "" }),
    sendControl: () => {},
  } as unknown as ControlConnection;
  const entry = { id: 0, deviceId: "egret", view, joined: attach !== null, dock: null } as unknown as TabEntry;
  const dispose = createRoot((d) => (keepServerInStep(control, () => entry), d));
  /** The server's opening messages for workspace `id`, with the UI state it keeps, if any. */
  const opening = (id: number, kept: object | null) => {
    s.receive(serverMsg("hello", { workspace_id: id, state: "idle", last_sample: 0 }));
    if (kept) s.receive(serverMsg("ui_state", { state: JSON.stringify({ v: 1, ...kept }) }));
    s.receive(serverMsg("log_history", { lines: [] }));
  };
  const sent = () =>
    s
      .sentJson()
      .filter((m) => m.type === "set_ui_state")
      .map((m) => JSON.parse(m.state as string));
  return { view, opening, sent, dispose };
}

describe("UI state kept in step with the server", () => {
  beforeEach(() => {
    localStorage.clear();
    resetSettingsForTest();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it("an attached tab answered late sends nothing before the workspace's state, and keeps its names after", () => {
    const t = tab(5);
    vi.advanceTimersByTime(5000);
    expect(t.sent()).toEqual([]);
    t.opening(5, { channelLabels: { 0: "Console TX" } });
    expect(t.view.rows.labelOf(0)).toBe("Console TX");
    vi.advanceTimersByTime(5000);
    t.view.rows.renameChannel(1, "Probe RX");
    vi.advanceTimersByTime(5000);
    expect(t.sent().map((s) => s.channelLabels)).toEqual([{ 0: "Console TX", 1: "Probe RX" }]);
    t.dispose();
  });

  it("a tab on a new workspace sends its names once it is answered", () => {
    const t = tab(null);
    t.view.rows.renameChannel(0, "TX");
    vi.advanceTimersByTime(5000);
    expect(t.sent()).toEqual([]);
    t.opening(8, null);
    vi.advanceTimersByTime(5000);
    expect(t.sent().map((s) => s.channelLabels)).toEqual([{ 0: "TX" }]);
    t.dispose();
  });
});

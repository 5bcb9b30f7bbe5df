// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { createRoot } from "solid-js";
import { ControlConnection } from "../control/control";
import { createTabs } from "../shell/tabs";
import { WorkspaceView } from "../viewmodel/workspaceView";
import { WorkspaceConnection } from "../session/workspaceConnection";
import { PROFILES, ProfileDevice } from "../devices/profiles";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";
import { escapeDepth, pushEscape } from "../kit/escapeStack";
import { annotateOf, releaseAnnotate } from "./annotateOf";
import { overlayToolOf, releaseOverlayTool } from "./overlayTool";

const raf = { request: () => 0, cancel: () => {}, now: () => 0 };

function view(): WorkspaceView {
  FakeSocket.made = [];
  const conn = new WorkspaceConnection("curlew-1", new ProfileDevice(PROFILES["curlew-1"]), "ws://x", null, false, null, fakeSockets, realTimers);
  conn.connect();
  FakeSocket.last().open();
  return new WorkspaceView("t1", "Curlew", conn, raf);
}

const escape = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));

describe("a view's placement when the view goes away", () => {
  it("leaves no Escape entry behind, so the next Escape reaches what is open", () => {
    const closed: string[] = [];
    const offDialog = pushEscape({ close: () => closed.push("dialog") });
    const depth = escapeDepth();
    const v = view();
    annotateOf(v).startAddMarker();
    overlayToolOf(v);
    expect(annotateOf(v).active).toBe(true);
    expect(escapeDepth()).toBe(depth + 2);
    releaseAnnotate(v);
    releaseOverlayTool(v);
    expect(escapeDepth()).toBe(depth);
    escape();
    expect(closed).toEqual(["dialog"]);
    offDialog();
  });
});

describe("a workspace tab's placement", () => {
  it("closing a tab in the middle of a marker placement leaves no Escape entry behind", () =>
    createRoot((dispose) => {
      vi.stubGlobal("WebSocket", FakeSocket);
      const control = new ControlConnection("ws://control", fakeSockets, realTimers);
      control.connect();
      const tabs = createTabs(control, { host: "", port: 4911 });
      const before = escapeDepth();
      const t = tabs.openDevice("egret")!;
      annotateOf(t.view).startAddMarker();
      expect(escapeDepth()).toBe(before + 1);
      tabs.closeTab(t.id);
      expect(escapeDepth()).toBe(before);
      dispose();
      vi.unstubAllGlobals();
    }));
});

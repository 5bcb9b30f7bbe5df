// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { serverMsg } from "../protocol/decodeServer";
import { createRoot } from "solid-js";
import { ControlConnection } from "../control/control";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";
import { createTabs } from "./tabs";

beforeEach(() => {
  FakeSocket.made = [];
  vi.stubGlobal("WebSocket", FakeSocket);
});
afterEach(() => vi.unstubAllGlobals());

describe("workspace tabs", () => {
  it("a tab whose workspace gets a connected device takes that device and asks its capabilities", () =>
    createRoot(async (dispose) => {
      const control = new ControlConnection("ws://control", fakeSockets, realTimers);
      control.connect();
      const controlSocket = FakeSocket.last();
      controlSocket.open();
      const tabs = createTabs(control, { host: "", port: 4911 });
      const t = tabs.openDevice("egret")!;
      const ws = FakeSocket.last();
      expect(ws).not.toBe(controlSocket);
      ws.open();
      ws.receive(serverMsg("device_attached", { device: "hw:EG1234", device_name: "Egret (sn EG1234)" }));
      expect(tabs.byId(t.id)?.deviceId).toBe("hw:EG1234");
      const asked = controlSocket
        .sentJson()
        .filter((m) => m.type === "device_capabilities")
        .map((m) => m.device);
      expect(asked).toEqual(["egret", "hw:EG1234"]);
      tabs.closeTab(t.id);
      dispose();
    }));
});

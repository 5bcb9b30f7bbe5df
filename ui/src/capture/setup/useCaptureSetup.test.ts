// @vitest-environment jsdom
import { createRoot } from "solid-js";
import { serverMsg } from "../../protocol/decodeServer";
import { beforeEach, describe, expect, it } from "vitest";
import { ownStartSent, useCaptureSetup } from "./useCaptureSetup";
import { WorkspaceView } from "../../viewmodel/workspaceView";
import { WorkspaceConnection } from "../../session/workspaceConnection";
import { PROFILES, ProfileDevice } from "../../devices/profiles";
import { FakeSocket, fakeSockets } from "../../link/fakeSocket";
import { realTimers } from "../../link/requests";

const raf = { request: () => 0, cancel: () => {}, now: () => 0 };

function make() {
  FakeSocket.made = [];
  const conn = new WorkspaceConnection("curlew-1", new ProfileDevice(PROFILES["curlew-1"]), "ws://x", null, false, null, fakeSockets, realTimers);
  conn.connect();
  const s = FakeSocket.last();
  s.open();
  const view = new WorkspaceView("t1", "Curlew", conn, raf);
  const dispose = createRoot((d) => {
    useCaptureSetup(view);
    return d;
  });
  return { view, s, dispose };
}

const announce = (s: FakeSocket, rate: number) =>
  s.receive(serverMsg("capture_config", { mode: "timing", logic_levels: [3.3], sample_rate: rate, requested_samples: 50000 }));

beforeEach(() => localStorage.clear());

describe("capture setup", () => {
  it("follows another client's capture after two starts of its own with the same settings", () => {
    const { view, s, dispose } = make();
    s.receive(serverMsg("hello", { workspace_id: 7, sample_rate: 125e6, requested_samples: 50000, last_sample: 0, state: "idle" }));
    announce(s, 125e6);
    for (let i = 0; i < 2; i++) {
      ownStartSent(view);
      announce(s, 125e6);
    }
    expect(view.deviceConfig[0]().sampleRate).toBe(125e6);
    // Another tab on the workspace captures at another rate: this tab shows it, so its Start uses it.
    announce(s, 25e6);
    expect(view.deviceConfig[0]().sampleRate).toBe(25e6);
    dispose();
  });
});

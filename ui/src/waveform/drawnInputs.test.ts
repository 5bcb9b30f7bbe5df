// @vitest-environment jsdom
import { createEffect, createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import { WorkspaceView } from "../viewmodel/workspaceView";
import { createWaveModel } from "./waveModel";
import { touchDrawn } from "./drawnInputs";
import { WorkspaceConnection } from "../session/workspaceConnection";
import { PROFILES, ProfileDevice } from "../devices/profiles";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";

const raf = { request: () => 0, cancel: () => {}, now: () => 0 };

describe("what the waveform draws asks for a frame", () => {
  it("hiding or showing a decoder's items", () => {
    FakeSocket.made = [];
    const conn = new WorkspaceConnection("curlew-2", new ProfileDevice(PROFILES["curlew-2"]), "ws://x", null, false, null, fakeSockets, realTimers);
    conn.connect();
    FakeSocket.last().open();
    const view = new WorkspaceView("t1", "Curlew", conn, raf);
    let frames = 0;
    const dispose = createRoot((dispose) => {
      const m = createWaveModel(view);
      createEffect(() => {
        touchDrawn(m);
        frames++;
      });
      return dispose;
    });
    const before = frames;
    conn.decoders.toggleDecoderHidden(3);
    expect(frames).toBe(before + 1);
    conn.decoders.toggleDecoderHidden(3);
    expect(frames).toBe(before + 2);
    dispose();
  });
});

// Server state handed out by a connection cannot be written from outside its stores.
import { describe, expect, it } from "vitest";
import { WorkspaceConnection } from "./workspaceConnection";
import { PROFILES, ProfileDevice } from "../devices/profiles";
import { fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";
import { defaultCapabilities } from "../protocol/controlTypes";

describe("stores", () => {
  it("hand out accessors only", () => {
    const c = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
    const attempts = () => {
      // @ts-expect-error an accessor has no setter
      c.capture.captureSettings[1]({});
      // @ts-expect-error capabilities come in through the owner only
      c.device.capabilities[1](defaultCapabilities());
      // @ts-expect-error a read-out of the capture store
      c.capture.requestedSamples = 5;
      // @ts-expect-error the stores themselves are the connection's own
      c.stores.capture.apply({ type: "trigger_count", count: 1 });
    };
    expect(typeof attempts).toBe("function");
    expect(typeof c.capture.captureSettings).toBe("function");
    expect(c.capture.captureSettings().mode).toBe("timing");
  });
});

// The dock's capture settings as the view state carries them to the other
// tabs on a workspace: written as a start request, read back as the server's
// announcements are.
import type { Capabilities } from "../../control/control";
import { readCaptureSettings } from "../../protocol/decodeServer";
import { adoptServerConfig, type DeviceConfig } from "../../viewmodel/deviceConfig";
import { adoptServerTrigger, type TriggerConfig } from "../../viewmodel/triggerConfig";
import { startCaptureRequest } from "./startRequest";

export function sharedSetup(dc: DeviceConfig, tc: TriggerConfig, caps: Capabilities, probeModels: Readonly<Record<string, string>>): Record<string, unknown> {
  const { type: _, ...req } = startCaptureRequest(dc, tc, caps, probeModels);
  return req;
}

const positive = (x: unknown): number | null => (typeof x === "number" && x > 0 ? x : null);

/** Another tab's settings over this tab's; what they lack keeps this tab's. */
export function adoptSharedSetup(dc: DeviceConfig, tc: TriggerConfig, setup: Record<string, unknown>): { dc: DeviceConfig; tc: TriggerConfig } {
  return {
    dc: adoptServerConfig(dc, readCaptureSettings(setup), positive(setup.samples), positive(setup.sample_rate)),
    tc: adoptServerTrigger(tc, setup.trigger),
  };
}

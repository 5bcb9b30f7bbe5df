// The dock's capture settings as the view state carries them to the other
// tabs on a workspace: written as a start request, read back as the server's
// announcements are.
import type { Capabilities } from "../../control/control";
import { isBool, isNum, isStr, listOf, num, type Json } from "../../protocol/check";
import { isIndustrialDesc, isTriggerRequest } from "../../protocol/wire.gen";
import type { CaptureSettings } from "../../stores/capture";
import { adoptServerConfig, type DeviceConfig } from "../../viewmodel/deviceConfig";
import { adoptServerTrigger, type TriggerConfig } from "../../viewmodel/triggerConfig";
import { startCaptureRequest } from "./startRequest";

export function sharedSetup(dc: DeviceConfig, tc: TriggerConfig, caps: Capabilities, probeModels: Readonly<Record<string, string>>): Record<string, unknown> {
  const { type: _, ...req } = startCaptureRequest(dc, tc, caps, probeModels);
  return req;
}

/** The settings of another tab's start request, as the server's announcement would give them. */
function readSharedSettings(m: Json): CaptureSettings {
  const state = m.mode === "state";
  return {
    mode: state ? "state" : "timing",
    state_clock_channel: state && isNum(m.state_clock_channel) ? m.state_clock_channel : null,
    state_edge: state && isStr(m.state_edge) ? m.state_edge : null,
    trigger: isTriggerRequest(m.trigger) ? m.trigger : null,
    trigger_count: num(m.trigger_count),
    logic_levels: listOf(m.logic_levels, isNum),
    channel_thresholds: listOf(m.channel_thresholds, isNum),
    industrial: listOf(m.industrial, isIndustrialDesc),
    pulls: listOf(m.pulls, isStr),
    probes: listOf(m.probes, isStr),
    operation: isStr(m.operation) ? m.operation : "capture",
    generator_samples: num(m.generator_samples),
    generator_loop: m.generator_loop === true,
    channel_io: listOf(m.channel_io, isStr),
    differential: listOf(m.differential, isBool),
  };
}

const positive = (x: unknown): number | null => (typeof x === "number" && x > 0 ? x : null);

/** Another tab's settings over this tab's; what they lack keeps this tab's. */
export function adoptSharedSetup(dc: DeviceConfig, tc: TriggerConfig, setup: Record<string, unknown>): { dc: DeviceConfig; tc: TriggerConfig } {
  const settings = readSharedSettings(setup);
  return {
    dc: adoptServerConfig(dc, settings, positive(setup.samples), positive(setup.sample_rate)),
    tc: adoptServerTrigger(tc, settings.trigger),
  };
}

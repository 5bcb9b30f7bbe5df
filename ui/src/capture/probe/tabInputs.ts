// The input settings of a tab as the editors see them, with the device's
// defaults, and the fields of them a capture start carries.
import { createSignal, type Signal } from "solid-js";
import type { Capabilities } from "../../server/control";
import { defaultThreshold } from "../../waveform/electricalInfo";
import type { WorkspaceView } from "../../waveform/workspaceView";
import type { InputSettings, InputSettingsAccess } from "./inputSettings";

const len = (v: unknown) => (Array.isArray(v) ? v.length : 0);

export function defaultInputs(caps: Capabilities, channels: number): InputSettings {
  const thr = defaultThreshold(caps);
  const io = caps.channel_io && typeof caps.channel_io === "object" ? (caps.channel_io as Record<string, unknown>) : null;
  const pull = caps.channel_pulls === true ? "down" : io?.pulls === true ? "none" : null;
  return {
    operation: "capture",
    logicLevels: Array(len(caps.logic_level_groups)).fill(thr),
    channelThresholds: len(caps.probes) ? Array(channels).fill(thr) : [],
    pulls: pull ? Array(channels).fill(pull) : [],
    channelIo: io ? Array(channels).fill("input") : [],
    differential: Array(len(caps.differential_pairs)).fill(false),
    industrialInputs: Array.from({ length: len(caps.industrial_inputs) }, () => ({ enabled: false, termination: "hi-z" })),
  };
}

type Held = { sig: Signal<InputSettings>; key: string };
const held = new WeakMap<WorkspaceView, Held>();

/** The tab's input settings; they start from the device's defaults once its capabilities are known. */
export function tabInputs(view: WorkspaceView): InputSettingsAccess {
  const caps = view.conn.capabilities();
  const n = view.conn.channels().length;
  const key = `${len(caps.sample_rates)}:${n}`;
  let h = held.get(view);
  if (!h) {
    h = { sig: createSignal(defaultInputs(caps, n)), key };
    held.set(view, h);
  } else if (h.key !== key && h.key.startsWith("0:")) {
    h.sig[1](defaultInputs(caps, n));
    h.key = key;
  }
  const sig = h.sig;
  return { get: () => sig[0](), set: (s) => sig[1](s) };
}

/** The probe model of each port of the device, or the empty text. */
export function probesField(view: WorkspaceView): string[] {
  const ports = len(view.conn.capabilities().probes);
  const models = view.probeModels[0]();
  return Array.from({ length: ports }, (_, p) => models[String(p)] ?? "");
}

/** The start request's fields that come from the input settings. */
export function inputFields(s: InputSettings, probes: string[]) {
  return {
    logic_levels: s.logicLevels,
    channel_thresholds: s.channelThresholds,
    industrial: s.industrialInputs.map((x) => ({ enabled: x.enabled, termination: x.termination })),
    pulls: s.pulls,
    probes,
    channel_io: s.channelIo,
    differential: s.differential,
  };
}

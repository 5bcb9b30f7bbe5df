// The tab's capture settings: what a capture takes, their defaults from the
// device's capabilities, and their adoption from the server's capture_config.
import type { Capabilities } from "../control/control";
import type { CaptureSettings } from "../stores/capture";

export type CaptureMode = "timing" | "state";
export type Operation = "capture" | "generation" | "mixed";
export type StateEdge = "rising" | "falling" | "dual";
export type Pull = "up" | "down" | "none";
export type ChannelIo = "input" | "output" | "open_drain";
export type IndustrialInput = { enabled: boolean; termination: "hi-z" | "120ohm" };

export type DeviceConfig = {
  samples: number;
  sampleRate: number;
  mode: CaptureMode;
  stateEdge: StateEdge;
  stateClockChannel: number | null;
  /** One level or threshold in volts per logic-level group. */
  logicLevels: number[];
  /** One threshold per channel (devices with probes only). */
  channelThresholds: number[];
  industrialInputs: IndustrialInput[];
  /** One per channel: channel pulls, or the pulls of the input/output capabilities. */
  pulls: Pull[];
  operation: Operation;
  generatorSamples: number;
  generatorLoop: boolean;
  channelIo: ChannelIo[];
  /** One per differential pair: read the pair as one differential input. */
  differential: boolean[];
};

/** Memory sizes are whole multiples of this many samples. */
export const MEMORY_GRANULARITY = 4;

export const sampleRates = (caps: Capabilities): number[] => caps.sample_rates;
export const sampleDepths = (caps: Capabilities): number[] => caps.sample_depths;
export const logicLevelGroups = (caps: Capabilities): string[] => caps.logic_level_groups;
export const probePorts = (caps: Capabilities): string[] => caps.probes;
export const stateClockChannels = (caps: Capabilities): number[] => caps.state_clock_channels;
export const hasSignalGenerator = (caps: Capabilities): boolean => caps.signal_generator;
export const hasChannelIo = (caps: Capabilities): boolean => caps.channel_io !== null;
export const channelIoHasPulls = (caps: Capabilities): boolean => caps.channel_io?.pulls === true;
export const triggerEngines = (caps: Capabilities): 1 | 2 => (caps.trigger_engines === 2 ? 2 : 1);

export type ThresholdPreset = { logic: number; threshold: number };
export type ThresholdRange = { min: number; max: number; step: number; presets: ThresholdPreset[] };

/** The device's threshold range; null without one or with bounds that are no finite numbers. A step of none is a millivolt. */
export function customThreshold(caps: Capabilities): ThresholdRange | null {
  const r = caps.custom_threshold;
  if (!r || r.min === null || r.max === null || r.max < r.min) return null;
  const presets = r.presets.flatMap((p) => (p.logic !== null && p.threshold !== null ? [{ logic: p.logic, threshold: p.threshold }] : []));
  return { min: r.min, max: r.max, step: r.step !== null && r.step > 0 ? r.step : 0.001, presets };
}

export const industrialInputCount = (caps: Capabilities): number => caps.industrial_inputs.length;
export const differentialPairCount = (caps: Capabilities): number => caps.differential_pairs.length;

/** The threshold for 3.3 V logic (a preset's logic level to a millivolt), the middle of a custom range without one, else 3.3 V. */
export function defaultThreshold(caps: Capabilities): number {
  const r = customThreshold(caps);
  if (!r) return 3.3;
  const p = r.presets.find((x) => Math.abs(x.logic - 3.3) < 1e-3);
  return p ? p.threshold : (r.min + r.max) / 2;
}

/** Every setting but samples, rate and mode, as the device's capabilities give them. */
export function configDefaults(caps: Capabilities, channelCount: number): Omit<DeviceConfig, "samples" | "sampleRate" | "mode"> {
  const t = defaultThreshold(caps);
  const edge = caps.default_state_edge;
  const perChannel = <T>(v: T): T[] => Array.from({ length: channelCount }, () => v);
  return {
    stateEdge: edge === "falling" || edge === "dual" ? edge : "rising",
    stateClockChannel: stateClockChannels(caps)[0] ?? null,
    logicLevels: logicLevelGroups(caps).map(() => t),
    channelThresholds: probePorts(caps).length > 0 ? perChannel(t) : [],
    industrialInputs: Array.from({ length: industrialInputCount(caps) }, () => ({ enabled: false, termination: "hi-z" as const })),
    pulls: caps.channel_pulls ? perChannel<Pull>("down") : channelIoHasPulls(caps) ? perChannel<Pull>("none") : [],
    operation: "capture",
    generatorSamples: 0,
    generatorLoop: false,
    channelIo: hasChannelIo(caps) ? perChannel<ChannelIo>("input") : [],
    differential: Array.from({ length: differentialPairCount(caps) }, () => false),
  };
}

/**
 * A new tab's settings: length and rate from its capture information, timing
 * mode, and the defaults. A length the device's memory cannot hold is cut to
 * its largest depth, so a model with a small memory never starts over it.
 */
export function initialDeviceConfig(samples: number, sampleRate: number, caps: Capabilities, channelCount: number): DeviceConfig {
  return { samples: fitLength(samples, caps), sampleRate: fitRate(sampleRate, caps), mode: "timing", ...configDefaults(caps, channelCount) };
}

/** The defaults again, once the device's own capabilities arrived: length, rate and mode stay (within the device's reach). */
export function reapplyDefaults(c: DeviceConfig, caps: Capabilities, channelCount: number): DeviceConfig {
  return { samples: fitLength(c.samples, caps), sampleRate: fitRate(c.sampleRate, caps), mode: c.mode, ...configDefaults(caps, channelCount) };
}

function fitLength(samples: number, caps: Capabilities): number {
  const depths = sampleDepths(caps);
  if (depths.length === 0) return samples;
  const max = Math.max(...depths);
  return samples > 0 && samples <= max ? samples : samples > max ? max : depths[0];
}

function fitRate(rate: number, caps: Capabilities): number {
  const rates = sampleRates(caps);
  // A rate the device does not list is still offered; only a missing one takes the fastest.
  return rate > 0 || rates.length === 0 ? rate : Math.max(...rates);
}

/** The largest of the device's depths and the current length; 0 with neither. */
export function memorySize(caps: Capabilities, samples: number): number {
  return Math.max(0, samples, ...sampleDepths(caps));
}

/** Whether a capture_config carries settings worth restoring. */
export const serverConfigCounts = (s: CaptureSettings): boolean => s.logic_levels.length > 0 || s.pulls.length > 0 || s.probes.length > 0;

/** The settings the server announced, over the tab's: lists only when not empty, nulls keep the tab's. */
export function adoptServerConfig(c: DeviceConfig, s: CaptureSettings, samples: number | null, sampleRate: number | null): DeviceConfig {
  const keep = <T>(mine: T[], theirs: unknown[]): T[] => (theirs.length > 0 ? (theirs as T[]) : mine);
  const op = s.operation === "generation" || s.operation === "mixed" ? s.operation : "capture";
  const edge = s.state_edge === "rising" || s.state_edge === "falling" || s.state_edge === "dual" ? s.state_edge : null;
  return {
    samples: samples !== null && samples > 0 ? samples : c.samples,
    sampleRate: sampleRate !== null && sampleRate > 0 ? sampleRate : c.sampleRate,
    mode: s.mode === "state" ? "state" : "timing",
    stateEdge: edge ?? c.stateEdge,
    stateClockChannel: s.state_clock_channel ?? c.stateClockChannel,
    logicLevels: keep(c.logicLevels, s.logic_levels),
    channelThresholds: keep(c.channelThresholds, s.channel_thresholds),
    industrialInputs: keep(c.industrialInputs, s.industrial),
    pulls: keep(c.pulls, s.pulls),
    operation: op,
    generatorSamples: s.generator_samples,
    generatorLoop: s.generator_loop,
    channelIo: keep(c.channelIo, s.channel_io),
    differential: keep(c.differential, s.differential),
  };
}

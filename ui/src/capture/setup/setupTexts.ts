// The numbers and lines the Device card shows: rates, lengths, memory shares and the recap.
import { formatFrequency, formatLongDuration, formatSamplesShort, formatTime } from "../../format/quantity";
import type { Capabilities } from "../../control/control";
import { customThreshold, hasSignalGenerator, logicLevelGroups, type DeviceConfig } from "../../viewmodel/deviceConfig";

const NB = "\u00a0";
const nb = (s: string) => s.replace(/ /g, NB);

/** 250 MS/s: the frequency form with "S/s" for "Hz". */
export const formatRate = (hz: number) => formatFrequency(hz).replace(/Hz$/, "S/s");
export const formatPeriod = (hz: number) => (hz > 0 ? formatTime(1 / hz) : "—");
export const rateLabel = (hz: number) => `${formatRate(hz)} (${formatPeriod(hz)})`;
export const durationOf = (samples: number, rate: number) => formatLongDuration(rate > 0 ? samples / rate : 0);
export const lengthLabel = (samples: number, rate: number, state: boolean) =>
  state ? formatSamplesShort(samples) : `${formatSamplesShort(samples)} (${durationOf(samples, rate)})`;

/** Rates highest first, the current one added when the device does not list it. */
export function rateChoices(rates: readonly number[], current: number): number[] {
  const all = rates.includes(current) || !(current > 0) ? [...rates] : [...rates, current];
  return all.sort((a, b) => b - a);
}

/** Depths smallest first, the current length added when it is not one of them. */
export function lengthChoices(depths: readonly number[], current: number): number[] {
  const all = depths.includes(current) || !(current > 0) ? [...depths] : [...depths, current];
  return all.sort((a, b) => a - b);
}

export const OPERATION_LABELS = { capture: "Capture", generation: "Generation", mixed: "Mixed" } as const;

/** "1 ms capture", "2 ms generator" or "1 ms + 2 ms". */
export function memorySummary(dc: DeviceConfig): string {
  const c = durationOf(dc.samples, dc.sampleRate);
  const g = durationOf(dc.generatorSamples, dc.sampleRate);
  if (dc.operation === "capture") return `${c} capture`;
  if (dc.operation === "generation") return `${g} generator`;
  return `${c} + ${g}`;
}

const volts = (v: number) => `${Number(v.toFixed(3))}V`;
const POLARITY = { rising: "Rising edge", falling: "Falling edge", dual: "Dual edge" } as const;
export const polarityLabel = (e: DeviceConfig["stateEdge"]) => POLARITY[e];

export type RecapLine = [label: string, value: string];

export type RecapInput = {
  deviceName: string;
  dc: DeviceConfig;
  caps: Capabilities;
  /** The channel label of a channel index. */
  label: (index: number) => string;
};

export function recapLines(r: RecapInput): RecapLine[] {
  const { dc, caps } = r;
  const out: RecapLine[] = [["Device", r.deviceName]];
  const state = dc.mode === "state";
  if (state)
    out.push(["Sampling", `State mode: ${dc.stateClockChannel !== null ? r.label(dc.stateClockChannel) : "—"}, ${polarityLabel(dc.stateEdge).toLowerCase()}`]);
  else out.push(["Sample rate", formatRate(dc.sampleRate)], ["Resolution", formatPeriod(dc.sampleRate)]);
  const levels = dc.logicLevels
    .slice(0, logicLevelGroups(caps).length || dc.logicLevels.length)
    .map(volts)
    .join(" / ");
  if (!hasSignalGenerator(caps)) {
    out.push(["Samples", state ? formatSamplesShort(dc.samples) : `${formatSamplesShort(dc.samples)} (${durationOf(dc.samples, dc.sampleRate)})`]);
    if (levels) out.push([customThreshold(caps) ? "Thresholds" : "Logic levels", levels]);
  } else {
    out.push(["Mode", OPERATION_LABELS[dc.operation]]);
    if (dc.operation !== "generation") out.push(["Capture", `${durationOf(dc.samples, dc.sampleRate)} (${formatSamplesShort(dc.samples)})`]);
    if (dc.operation !== "capture")
      out.push([
        "Generator",
        `${durationOf(dc.generatorSamples, dc.sampleRate)} (${formatSamplesShort(dc.generatorSamples)})${dc.generatorLoop ? " looped" : ""}`,
      ]);
    if (levels) out.push(["Logic level", levels]);
  }
  out.push(...ioLines(r), ...industrialLine(r));
  if (caps.channel_pulls && dc.pulls.length > 0) {
    const short = (i: number) => r.label(i).replace(/^CH /, "");
    const with_ = (p: string) => dc.pulls.flatMap((x, i) => (x === p ? [short(i)] : [])).join(", ");
    out.push(["Pull-ups", with_("up") || "—"], ["Pull none", with_("none") || "—"]);
  }
  return out.map(([l, v]) => [l, nb(v)]);
}

const IO = { input: "Input", output: "Push-pull", open_drain: "Open drain" } as const;
const PULL = { up: "pull-up", down: "pull-down", none: "no pull" } as const;

function ioLines(r: RecapInput): RecapLine[] {
  const { dc, caps } = r;
  if (!caps.channel_io) return [];
  const pairs = caps.differential_pairs;
  const out: RecapLine[] = [];
  dc.channelIo.forEach((io, i) => {
    const pull = PULL[dc.pulls[i] ?? "none"];
    const pair = pairs.findIndex((p) => (p.first === i || p.second === i) && dc.differential[pairs.indexOf(p)]);
    if (pair >= 0) {
      const p = pairs[pair];
      if (p.first === i) out.push([`${r.label(i)}/${r.label(p.second).replace(/^CH /, "")}`, `Differential, ${pull}`]);
      return;
    }
    out.push([r.label(i), `${IO[io]}, ${pull}`]);
  });
  return out;
}

function industrialLine(r: RecapInput): RecapLine[] {
  const inputs = r.caps.industrial_inputs;
  if (inputs.length === 0) return [];
  const on = inputs.flatMap((inp, i) => {
    const cfg = r.dc.industrialInputs[i];
    if (!cfg?.enabled) return [];
    const bus = inp.bus;
    return [inp.termination ? `${bus} (${cfg.termination === "120ohm" ? "120 Ω" : "Hi-Z"})` : bus];
  });
  return [["Industrial", on.join(", ") || "—"]];
}

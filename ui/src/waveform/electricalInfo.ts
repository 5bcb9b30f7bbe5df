// The electrical info of a channel row: its logic level or threshold and pull,
// or the termination of its industrial input, and the width it takes in the header.
import type { Capabilities } from "../control/control";
import type { CaptureSettings } from "../session/workspaceConnection";
import type { Measure } from "./headerColumnWidth";

export const ELEC_FONT = "9.5px Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace";

export type ElectricalInfo = { volt: string; pull: string | null; title: string };
export type IndustrialInput = { channel: number; bus: string; termination: boolean };
export type IndustrialSetting = { enabled: boolean; termination: string };

/** What the info of every row reads: the device's side and the capture settings in force. */
export type ElectricalSource = {
  channelCount: number;
  groups: number;
  customThreshold: { max: number } | null;
  industrialInputs: IndustrialInput[];
  levels: number[];
  pulls: string[];
  industrial: IndustrialSetting[];
};

const isObj = (x: unknown): x is Record<string, unknown> => !!x && typeof x === "object";
const finite = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x);

/** Volts as the labels write them: at most three decimals, no trailing zeros. */
export const voltText = (v: number) => String(Number(v.toFixed(3)));

/** The default threshold: the custom range's preset for 3.3 V logic, else its middle; 3.3 without a range. */
export function defaultThreshold(caps: Capabilities): number {
  const ct = caps.custom_threshold;
  if (!isObj(ct)) return 3.3;
  const presets = Array.isArray(ct.presets) ? ct.presets.filter(isObj) : [];
  const p = presets.find((x) => finite(x.logic) && Math.abs(x.logic - 3.3) < 1e-3);
  if (p && finite(p.threshold)) return p.threshold;
  return ((finite(ct.min) ? ct.min : 0) + (finite(ct.max) ? ct.max : 0)) / 2;
}

function industrialInputsOf(caps: Capabilities): IndustrialInput[] {
  const list = Array.isArray(caps.industrial_inputs) ? caps.industrial_inputs : [];
  return list.flatMap((x) =>
    isObj(x) && finite(x.channel) ? [{ channel: x.channel, bus: typeof x.bus === "string" ? x.bus : "", termination: x.termination === true }] : [],
  );
}

/** The settings announced by the server, each empty list filled with the device's defaults. */
export function electricalSource(cs: CaptureSettings, caps: Capabilities, channelCount: number): ElectricalSource {
  const groups = Array.isArray(caps.logic_level_groups) ? caps.logic_level_groups.length : 0;
  const inputs = industrialInputsOf(caps);
  const ct = caps.custom_threshold;
  const defPulls = caps.channel_pulls === true ? "down" : isObj(caps.channel_io) && caps.channel_io.pulls === true ? "none" : null;
  const industrial = cs.industrial.map((x) => ({ enabled: x.enabled === true, termination: typeof x.termination === "string" ? x.termination : "hi-z" }));
  return {
    channelCount,
    groups,
    customThreshold: isObj(ct) && finite(ct.max) ? { max: ct.max } : null,
    industrialInputs: inputs,
    levels: cs.levels.length ? cs.levels : Array(groups).fill(defaultThreshold(caps)),
    pulls: cs.pulls.length ? cs.pulls : defPulls ? Array(channelCount).fill(defPulls) : [],
    industrial: industrial.length ? industrial : inputs.map(() => ({ enabled: false, termination: "hi-z" })),
  };
}

/** The info of one channel, or null when it shows none. */
export function electricalInfo(index: number, s: ElectricalSource): ElectricalInfo | null {
  const i = s.industrialInputs.findIndex((x) => x.channel === index);
  if (i >= 0 && s.industrial[i]?.enabled) {
    const input = s.industrialInputs[i];
    if (!input.termination) return null;
    const on = s.industrial[i].termination === "120ohm";
    return { volt: on ? "120 Ω" : "Hi-Z", pull: null, title: input.bus + ", " + (on ? "120 Ω termination" : "high impedance") };
  }
  if (s.groups <= 0 || s.channelCount <= 0) return null;
  // Channels split into equal consecutive groups, one per logic-level group.
  const size = Math.ceil(s.channelCount / s.groups);
  const level = s.levels[Math.min(s.groups - 1, Math.floor(index / size))];
  if (!finite(level)) return null;
  const v = voltText(level);
  const pulled = s.pulls[index] === "up" || s.pulls[index] === "down" ? s.pulls[index] : null;
  return {
    volt: "Th " + v + " V",
    pull: pulled === "up" ? "Pup" : pulled === "down" ? "Pdn" : null,
    title: (s.customThreshold ? "Detection threshold " : "Logic level ") + v + " V" + (pulled ? ", pull-" + pulled : ""),
  };
}

export const electricalWidth = (info: Pick<ElectricalInfo, "volt" | "pull">, measure: Measure) =>
  measure(info.volt, ELEC_FONT) + 9 + (info.pull ? measure(info.pull, ELEC_FONT) : 0);

/** The widest info the device can show with its defaults, for the header's initial width. */
export function defaultElectricalWidth(caps: Capabilities, measure: Measure): number {
  // Pulled down by default only where the channels have their own pulls; input/output pulls start at none.
  const pull = caps.channel_pulls === true ? "Pdn" : null;
  const ct = caps.custom_threshold;
  const levels = Array.isArray(caps.logic_levels) ? caps.logic_levels.filter(finite) : [];
  const volts = isObj(ct) && finite(ct.max) ? ["Th " + ct.max.toFixed(2) + " V"] : levels.map((l) => "Th " + voltText(l) + " V");
  const infos = volts.map((volt) => ({ volt, pull }));
  if (industrialInputsOf(caps).length) infos.push({ volt: "120 Ω", pull: null });
  return infos.reduce((m, x) => Math.max(m, electricalWidth(x, measure)), 0);
}

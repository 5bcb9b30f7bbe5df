// The electrical info of a channel row: its logic level or threshold and pull,
// or the termination of its industrial input, and the width it takes in the header.
import type { Capabilities } from "../control/control";
import { channelIoHasPulls, customThreshold, defaultThreshold } from "../viewmodel/deviceConfig";
import type { CaptureSettings } from "../session/workspaceConnection";
import type { IndustrialDesc, IndustrialInputInfo } from "../protocol/wire.gen";
import type { Measure } from "./headerColumnWidth";

export const ELEC_FONT = "9.5px Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace";

export type ElectricalInfo = { volt: string; pull: string | null; title: string };
export type IndustrialInput = IndustrialInputInfo;
export type IndustrialSetting = IndustrialDesc;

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

/** Volts as the labels write them: at most three decimals, no trailing zeros. */
export const voltText = (v: number) => String(Number(v.toFixed(3)));

/** The settings announced by the server, each empty list filled with the device's defaults. */
export function electricalSource(cs: CaptureSettings, caps: Capabilities, channelCount: number): ElectricalSource {
  const groups = caps.logic_level_groups.length;
  const inputs = caps.industrial_inputs;
  const ct = customThreshold(caps);
  const defPulls = caps.channel_pulls ? "down" : channelIoHasPulls(caps) ? "none" : null;
  return {
    channelCount,
    groups,
    customThreshold: ct && { max: ct.max },
    industrialInputs: inputs,
    levels: cs.logic_levels.length ? cs.logic_levels : Array(groups).fill(defaultThreshold(caps)),
    pulls: cs.pulls.length ? cs.pulls : defPulls ? Array(channelCount).fill(defPulls) : [],
    industrial: cs.industrial.length ? cs.industrial : inputs.map(() => ({ enabled: false, termination: "hi-z" })),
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
  if (level === undefined) return null;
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
  const pull = caps.channel_pulls ? "Pdn" : null;
  const ct = customThreshold(caps);
  const levels = caps.logic_levels.filter((l): l is number => l !== null);
  const volts = ct ? ["Th " + ct.max.toFixed(2) + " V"] : levels.map((l) => "Th " + voltText(l) + " V");
  const infos = volts.map((volt) => ({ volt, pull }));
  if (caps.industrial_inputs.length) infos.push({ volt: "120 Ω", pull: null });
  return infos.reduce((m, x) => Math.max(m, electricalWidth(x, measure)), 0);
}

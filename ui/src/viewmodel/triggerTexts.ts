// The texts of triggers the card, the recap and other panels show.
import { formatTime } from "../format/quantity";
import type { TriggerConfig, TriggerDef } from "./triggerConfig";

export type ChannelNamer = (index: number) => string;

/** The channel's label, else "CH" and its number from 1. */
export const defaultLabel = (labels: Readonly<Record<number, string>>) => (i: number) => labels[i] ?? `CH${i + 1}`;

/** The label without a leading "CH ", blanks made non-breaking. */
export const shortLabel = (label: string) => label.replace(/^CH /, "").replace(/ /g, "\u00a0");

export function triggerSummary(def: TriggerDef, label: ChannelNamer, channelCount: number): string {
  switch (def.kind) {
    case "none":
      return "Not set";
    case "edge":
      return `Edge: ${label(def.channel)} ${def.edge}`;
    case "logic":
      if (def.channels.length === 0) return "Logic change: no channel";
      if (channelCount > 0 && def.channels.length >= channelCount) return "Logic change: all channels";
      return "Logic change: " + def.channels.map((c) => shortLabel(label(c))).join(", ");
    case "pulse":
      return `Pulse: ${label(def.channel)} ${def.polarity}`;
    case "steps":
      return `Multistep: ${def.steps.length} step${def.steps.length > 1 ? "s" : ""}`;
    case "ext":
      return `External: ${def.edge}`;
  }
}

/** The trigger line of the capture information panel. */
export function captureTriggerText(tc: TriggerConfig | null): string {
  if (!tc || (tc.trigA.kind === "none" && tc.trigB.kind === "none")) return "Immediate (no trigger)";
  return tc.mode === "normal" ? "Normal (continuous re-arming)" : "Single";
}

/** One line per time constraint a definition sets, headed by its engine. */
export function timeConstraintLines(def: TriggerDef, engine: string): string[] {
  if (def.kind === "pulse") {
    const out: string[] = [];
    if (def.min_width !== null) out.push(`${engine}: minimum pulse width ${formatTime(def.min_width)}`);
    if (def.max_width !== null) out.push(`${engine}: maximum pulse width ${formatTime(def.max_width)}`);
    return out;
  }
  if (def.kind === "steps") {
    const out: string[] = [];
    def.steps.forEach((s, k) => {
      const parts = [s.t_min !== null ? `T min ${formatTime(s.t_min)}` : "", s.t_max !== null ? `T max ${formatTime(s.t_max)}` : ""].filter(Boolean);
      if (parts.length) out.push(`${engine}, step ${k + 1}: ${parts.join(", ")}`);
    });
    return out;
  }
  return [];
}

/** Every constraint of the settings; trigger B only with two engines. */
export function allTimeConstraints(tc: TriggerConfig, engines: 1 | 2): string[] {
  if (engines === 1) return timeConstraintLines(tc.trigA, "Trigger");
  return [...timeConstraintLines(tc.trigA, "Trigger A"), ...timeConstraintLines(tc.trigB, "Trigger B")];
}

export const hasTimeConstraint = (def: TriggerDef) => timeConstraintLines(def, "").length > 0;

// Fitting a copied trigger definition to another device's channels and inputs.
import { readTriggerDef, type StepCell, type TriggerDef } from "../../viewmodel/triggerConfig";
import { triggerProblems } from "./validate";

export type TriggerClip = { def: TriggerDef; labels: Readonly<Record<number, string>> };
export type Fitted = { ok: true; def: TriggerDef; dropped: string[] } | { ok: false; reason: string };

const ONLY_MISSING = "The copied trigger only watches channels this device does not have.";

export function fitTrigger(clip: TriggerClip, channels: number, hasTrigIn: boolean): Fitted {
  const def = clip.def;
  const label = (i: number) => clip.labels[i] ?? `CH${i + 1}`;
  switch (def.kind) {
    case "none":
      return { ok: true, def, dropped: [] };
    case "edge":
    case "pulse":
      return def.channel < channels
        ? { ok: true, def, dropped: [] }
        : { ok: false, reason: `The copied trigger watches ${label(def.channel)}, which this device does not have.` };
    case "ext":
      return hasTrigIn ? { ok: true, def, dropped: [] } : { ok: false, reason: "This device has no TRIG IN input." };
    case "logic": {
      const kept = def.channels.filter((c) => c < channels);
      if (kept.length === 0 && def.channels.length > 0) return { ok: false, reason: ONLY_MISSING };
      return { ok: true, def: { kind: "logic", channels: kept }, dropped: def.channels.filter((c) => c >= channels).map(label) };
    }
    case "steps": {
      const dropped: number[] = [];
      const steps = def.steps.map((s) => {
        s.cells.forEach((c, i) => {
          if (i >= channels && c !== "x" && !dropped.includes(i)) dropped.push(i);
        });
        const cells: StepCell[] = Array.from({ length: channels }, (_, i) => s.cells[i] ?? "x");
        return { ...s, cells };
      });
      if (steps.every((s) => s.cells.every((c) => c === "x"))) return { ok: false, reason: ONLY_MISSING };
      return { ok: true, def: { kind: "steps", steps }, dropped: dropped.sort((a, b) => a - b).map(label) };
    }
  }
}

/** "CH10, CH11 were dropped: this device has 9 channels." */
export const dropText = (dropped: readonly string[], channels: number) =>
  `${dropped.join(", ")} ${dropped.length > 1 ? "were" : "was"} dropped: this device has ${channels} channels.`;

/**
 * A paste onto an engine of the card: the copy read again as any definition
 * from outside, fitted, and refused with the editor's own text when it would
 * not pass the editor's checks (a copy taken from an unfinished editor).
 */
export function fitForCard(clip: TriggerClip, channels: number, hasTrigIn: boolean): Fitted {
  const def = readTriggerDef(clip.def);
  if (!def) return { ok: false, reason: "The copied trigger cannot be read." };
  const r = fitTrigger({ def, labels: clip.labels }, channels, hasTrigIn);
  if (!r.ok) return r;
  const problems = triggerProblems(r.def);
  return problems.length ? { ok: false, reason: problems.join("\n") } : r;
}

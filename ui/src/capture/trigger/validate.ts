// What keeps the trigger editor's OK disabled, in the order the footer lists it.
import type { TriggerDef } from "../../viewmodel/triggerConfig";

const edges = (cells: readonly string[]) => cells.filter((c) => c === "rise" || c === "fall").length;
export const stepEmpty = (cells: readonly string[]) => cells.every((c) => c === "x");
export const stepTooManyEdges = (cells: readonly string[]) => edges(cells) > 1;
/** Both times set and the lower one not shorter. */
export const timesCrossed = (min: number | null, max: number | null) => min !== null && max !== null && !(min < max);

export function triggerProblems(def: TriggerDef): string[] {
  switch (def.kind) {
    case "logic":
      return def.channels.length === 0 ? ["Select at least one channel."] : [];
    case "pulse":
      return timesCrossed(def.min_width, def.max_width) ? ["The minimum pulse width must be shorter than the maximum."] : [];
    case "steps": {
      const out: string[] = [];
      if (def.steps.some((s) => stepEmpty(s.cells))) out.push("A step cannot be empty.");
      if (def.steps.some((s) => stepTooManyEdges(s.cells))) out.push("A step can only contain one edge (↗ or ↘).");
      if (def.steps.some((s) => timesCrossed(s.t_min, s.t_max))) out.push("T min must be shorter than T max.");
      return out;
    }
    default:
      return [];
  }
}

// The tab's trigger settings and the trigger definitions they hold, as the
// page keeps them and start_capture sends them.
import type { TriggerRequest } from "../protocol/wire.gen";

export type TriggerEdge = "rising" | "falling";
export type StepCell = "x" | "0" | "1" | "rise" | "fall";
export type TrigStep = { cells: StepCell[]; t_min: number | null; t_max: number | null };

export type TriggerDef =
  | { kind: "none" }
  | { kind: "edge"; channel: number; edge: TriggerEdge }
  | { kind: "logic"; channels: number[] }
  | { kind: "pulse"; channel: number; polarity: "high" | "low"; min_width: number | null; max_width: number | null }
  | { kind: "steps"; steps: TrigStep[] }
  | { kind: "ext"; edge: TriggerEdge; impedance: "100k" | "50ohm" };

export type TriggerKind = TriggerDef["kind"];
export type Sequence = "a_or_b" | "a_then_b" | "b_then_a" | "a_and_b";

export type TriggerConfig = {
  mode: "single" | "normal";
  trigA: TriggerDef;
  trigB: TriggerDef;
  sequence: Sequence;
  centerOnTrig: boolean;
  /** Pre-trigger share of the capture, 0.1 to 0.9. */
  position: number;
  /** Kept in the page only. */
  trigOut: "high" | "low";
};

export const MAX_STEPS = 16;
export const NONE: TriggerDef = { kind: "none" };

export const defaultTriggerConfig = (): TriggerConfig => ({
  mode: "single",
  trigA: NONE,
  trigB: NONE,
  sequence: "a_or_b",
  centerOnTrig: false,
  position: 0.1,
  trigOut: "high",
});

export const SEQUENCE_LABELS: Record<Sequence, { label: string; short: string }> = {
  a_or_b: { label: "A or B", short: "A or B" },
  a_then_b: { label: "A then B", short: "A then B" },
  b_then_a: { label: "B then A", short: "B then A" },
  a_and_b: { label: "A and B (any order)", short: "A and B" },
};

const isObj = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);
const isInt = (v: unknown): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0 && v <= 65535;
const optTime = (v: unknown): number | null | undefined =>
  v === null || v === undefined ? null : typeof v === "number" && Number.isFinite(v) && v > 0 ? v : undefined;
const CELLS: readonly StepCell[] = ["x", "0", "1", "rise", "fall"];

/** A definition read from the wire or a clipboard; null when it is not one. */
export function readTriggerDef(v: unknown): TriggerDef | null {
  if (!isObj(v)) return null;
  switch (v.kind) {
    case "none":
      return NONE;
    case "edge":
      return isInt(v.channel) && (v.edge === "rising" || v.edge === "falling") ? { kind: "edge", channel: v.channel, edge: v.edge } : null;
    case "logic": {
      if (!Array.isArray(v.channels) || !v.channels.every(isInt)) return null;
      return { kind: "logic", channels: [...new Set(v.channels as number[])].sort((a, b) => a - b) };
    }
    case "pulse": {
      const min = optTime(v.min_width);
      const max = optTime(v.max_width);
      if (!isInt(v.channel) || (v.polarity !== "high" && v.polarity !== "low") || min === undefined || max === undefined) return null;
      return { kind: "pulse", channel: v.channel, polarity: v.polarity, min_width: min, max_width: max };
    }
    case "steps": {
      if (!Array.isArray(v.steps) || v.steps.length === 0 || v.steps.length > MAX_STEPS) return null;
      const steps: TrigStep[] = [];
      for (const s of v.steps) {
        if (!isObj(s) || !Array.isArray(s.cells) || !s.cells.every((c) => CELLS.includes(c as StepCell))) return null;
        const t_min = optTime(s.t_min);
        const t_max = optTime(s.t_max);
        if (t_min === undefined || t_max === undefined) return null;
        steps.push({ cells: [...(s.cells as StepCell[])], t_min, t_max });
      }
      steps[0] = { ...steps[0], t_min: null, t_max: null };
      return { kind: "steps", steps };
    }
    case "ext":
      return (v.edge === "rising" || v.edge === "falling") && (v.impedance === "100k" || v.impedance === "50ohm")
        ? { kind: "ext", edge: v.edge, impedance: v.impedance }
        : null;
    default:
      return null;
  }
}

/** The trigger settings the server's capture_config restores; what it lacks keeps the tab's. */
export function adoptServerTrigger(c: TriggerConfig, t: TriggerRequest | null): TriggerConfig {
  if (!t) return c;
  const seq = t.sequence;
  const pos = t.position !== null && t.position >= 0.1 && t.position <= 0.9 ? Math.round(t.position * 10) / 10 : c.position;
  return {
    ...c,
    mode: t.mode === "normal" ? "normal" : t.mode === "single" ? "single" : c.mode,
    trigA: readTriggerDef(t.trig_a) ?? c.trigA,
    trigB: readTriggerDef(t.trig_b) ?? c.trigB,
    sequence: seq === "a_or_b" || seq === "a_then_b" || seq === "b_then_a" || seq === "a_and_b" ? seq : c.sequence,
    position: pos,
  };
}

// The trigger editor's working copy: one draft per kind, kept while the user switches kinds.
import type { StepCell, TrigStep, TriggerDef } from "../../viewmodel/triggerConfig";
import { MAX_STEPS } from "../../viewmodel/triggerConfig";

export type EditorKind = TriggerDef["kind"] | "protocol";

export type Drafts = {
  edge: Extract<TriggerDef, { kind: "edge" }>;
  logic: Extract<TriggerDef, { kind: "logic" }>;
  pulse: Extract<TriggerDef, { kind: "pulse" }>;
  steps: Extract<TriggerDef, { kind: "steps" }>;
  ext: Extract<TriggerDef, { kind: "ext" }>;
};

export const DEFAULT_WIDTH_MIN = 1e-6;
export const DEFAULT_WIDTH_MAX = 1e-3;

export const emptyStep = (channels: number): TrigStep => ({ cells: Array.from({ length: channels }, () => "x" as StepCell), t_min: null, t_max: null });

/** Each kind from the edited definition when it is of that kind, else from its defaults. */
export function draftsFrom(def: TriggerDef, channels: number): Drafts {
  const d: Drafts = {
    edge: { kind: "edge", channel: 0, edge: "rising" },
    logic: { kind: "logic", channels: [] },
    pulse: { kind: "pulse", channel: 0, polarity: "high", min_width: null, max_width: null },
    steps: { kind: "steps", steps: [emptyStep(channels)] },
    ext: { kind: "ext", edge: "rising", impedance: "100k" },
  };
  if (def.kind === "steps") return { ...d, steps: { kind: "steps", steps: def.steps.map((s) => ({ ...s, cells: [...s.cells] })) } };
  if (def.kind !== "none") return { ...d, [def.kind]: def };
  return d;
}

/** The definition OK stores; protocol gives none (the engine keeps its own). */
export function definitionOf(kind: EditorKind, d: Drafts): TriggerDef | null {
  if (kind === "protocol") return null;
  if (kind === "none") return { kind: "none" };
  if (kind === "logic") return { kind: "logic", channels: [...d.logic.channels].sort((a, b) => a - b) };
  return d[kind];
}

const NEXT: Record<StepCell, StepCell> = { x: "0", "0": "1", "1": "rise", rise: "fall", fall: "x" };
export const cycleCell = (c: StepCell): StepCell => NEXT[c];

export function setCell(steps: TrigStep[], step: number, channel: number): TrigStep[] {
  return steps.map((s, i) => (i === step ? { ...s, cells: s.cells.map((c, k) => (k === channel ? cycleCell(c) : c)) } : s));
}

/** A step after the last, its cells copied with edges settled to the level they reach. */
export function addStep(steps: TrigStep[]): TrigStep[] {
  if (steps.length >= MAX_STEPS) return steps;
  const last = steps[steps.length - 1];
  const cells = last.cells.map((c): StepCell => (c === "rise" ? "1" : c === "fall" ? "0" : c));
  return [...steps, { cells, t_min: null, t_max: null }];
}

/** Swaps the cells of two steps; their constraints stay where they are. */
export function moveStep(steps: TrigStep[], from: number, to: number): TrigStep[] {
  if (to < 0 || to >= steps.length) return steps;
  const out = steps.map((s) => ({ ...s }));
  [out[from].cells, out[to].cells] = [steps[to].cells, steps[from].cells];
  return out;
}

export function deleteStep(steps: TrigStep[], index: number): TrigStep[] {
  if (steps.length <= 1) return steps;
  const out = steps.filter((_, i) => i !== index);
  out[0] = { ...out[0], t_min: null, t_max: null };
  return out;
}

export const setConstraint = (steps: TrigStep[], index: number, patch: Partial<Pick<TrigStep, "t_min" | "t_max">>): TrigStep[] =>
  steps.map((s, i) => (i === index ? { ...s, ...patch } : s));

/** Channels of probe port i: N = ceil(channels / ports) each, the last port taking the rest. */
export function portChannels(port: number, ports: number, channels: number): number[] {
  const n = Math.ceil(channels / ports);
  const first = port * n;
  const last = port === ports - 1 ? channels - 1 : Math.min(channels - 1, first + n - 1);
  return Array.from({ length: Math.max(0, last - first + 1) }, (_, k) => first + k);
}

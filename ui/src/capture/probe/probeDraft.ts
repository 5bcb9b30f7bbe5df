// The probe dialog's working copy and the rules that change it: model choice,
// thresholds (common or per channel), pulls, and what Apply hands over.
import { CHANNELS_PER_PORT, isPull, probeModel, type Pull } from "./probeModels";
import { sameVolts, type Preset } from "./thresholdRange";

export type ProbeDraft = {
  model: string;
  thresholds: number[];
  pulls: Pull[];
  /** The value the thresholds last agreed on. */
  lastCommon: number;
};

export type ProbeResult = { model: string; common: number; thresholds: number[]; pulls: Pull[] };

const agree = (t: number[]) => t.every((x) => sameVolts(x, t[0]));

/** The model the dialog opens on: configured, else detected known, else Q710; the start flow's action puts the detected one first. */
export function initialModel(configured: string | null, detected: string | null, detectedFirst = false): string {
  const known = probeModel(detected) ? detected : null;
  const order = detectedFirst ? [known, configured] : [configured, known];
  return order.find((m) => probeModel(m)) ?? "Q710";
}

export function openDraft(model: string, common: number, thresholds: (number | undefined)[], pulls: (string | undefined)[], n = CHANNELS_PER_PORT): ProbeDraft {
  const t = Array.from({ length: n }, (_, k) => (typeof thresholds[k] === "number" && Number.isFinite(thresholds[k]) ? (thresholds[k] as number) : common));
  const p = Array.from({ length: n }, (_, k) => (isPull(pulls[k]) ? (pulls[k] as Pull) : "down"));
  return { model, thresholds: t, pulls: p, lastCommon: agree(t) ? t[0] : common };
}

/** The shared threshold when the channels agree, else the one they last agreed on. */
export const commonValue = (d: ProbeDraft): number => (d.thresholds.length && agree(d.thresholds) ? d.thresholds[0] : d.lastCommon);

export const channelsAgree = (d: ProbeDraft): boolean => agree(d.thresholds);

const withThresholds = (d: ProbeDraft, t: number[]): ProbeDraft => ({ ...d, thresholds: t, lastCommon: t.length && agree(t) ? t[0] : d.lastCommon });

export function chooseModel(d: ProbeDraft, name: string): ProbeDraft {
  const m = probeModel(name);
  if (!m) return d;
  const pulls = d.pulls.map((p) => (m.pulls.includes(p) ? p : "down"));
  const common = commonValue(d);
  const thresholds = m.perChannel ? d.thresholds : d.thresholds.map(() => common);
  return withThresholds({ ...d, model: name, pulls }, thresholds);
}

export const setAllThresholds = (d: ProbeDraft, v: number): ProbeDraft =>
  withThresholds(
    d,
    d.thresholds.map(() => v),
  );

export const setThreshold = (d: ProbeDraft, k: number, v: number): ProbeDraft =>
  withThresholds(
    d,
    d.thresholds.map((x, i) => (i === k ? v : x)),
  );

export const presetMarked = (d: ProbeDraft, p: Preset): boolean => d.thresholds.length > 0 && d.thresholds.every((x) => sameVolts(x, p.threshold));

/** "Custom" is marked when the channels agree on a value no preset has. */
export const customMarked = (d: ProbeDraft, presets: Preset[]): boolean => channelsAgree(d) && !presets.some((p) => presetMarked(d, p));

export const setAllPulls = (d: ProbeDraft, p: Pull): ProbeDraft => ({ ...d, pulls: d.pulls.map(() => p) });

export const setPull = (d: ProbeDraft, k: number, p: Pull): ProbeDraft => ({ ...d, pulls: d.pulls.map((x, i) => (i === k ? p : x)) });

export function draftResult(d: ProbeDraft): ProbeResult {
  const common = commonValue(d);
  const perChannel = probeModel(d.model)?.perChannel === true;
  return { model: d.model, common, thresholds: perChannel ? [...d.thresholds] : d.thresholds.map(() => common), pulls: [...d.pulls] };
}

// The probe clipboard (shared by every tab of the window, lost on reload) and
// the paste: clipboard values are read and checked like typed ones, snapped to
// the device's grid, and fitted to the target probe's model.
import { createSignal } from "solid-js";
import { isPull, probeModel, type Pull } from "./probeModels";
import { snapToGrid, type ThresholdRange } from "./thresholdRange";

export type ProbeClip = { model: string; thresholds: number[]; pulls: string[] };

const [clip, setClip] = createSignal<ProbeClip | null>(null);
export const probeClipboard = clip;

export function copyProbe(c: ProbeClip): void {
  setClip({ model: c.model, thresholds: [...c.thresholds], pulls: [...c.pulls] });
}

/** A clipboard record, or null when it is not one (then nothing can be pasted). */
export function readClip(v: unknown): ProbeClip | null {
  if (!v || typeof v !== "object") return null;
  const r = v as Record<string, unknown>;
  if (typeof r.model !== "string" || !Array.isArray(r.thresholds) || !Array.isArray(r.pulls)) return null;
  return {
    model: r.model,
    thresholds: r.thresholds.filter((x): x is number => typeof x === "number" && Number.isFinite(x)),
    pulls: r.pulls.map((p) => (typeof p === "string" ? p : "")),
  };
}

export type Pasted = { thresholds: number[]; pulls: Pull[] };

/**
 * The clipboard fitted to n channels of a probe of `targetModel`: per-channel
 * models take entry k, others entry 0; missing entries fall back to entry 0,
 * then to the range's minimum; pulls the model does not offer become `down`.
 */
export function pasteOnto(c: ProbeClip, targetModel: string, n: number, range: ThresholdRange | null): Pasted {
  const m = probeModel(targetModel);
  const perChannel = m?.perChannel === true;
  const lo = range ? range.min : 0;
  const thresholds = Array.from({ length: n }, (_, k) => {
    const v = (perChannel ? c.thresholds[k] : undefined) ?? c.thresholds[0] ?? lo;
    return range ? snapToGrid(v, range) : v;
  });
  const pulls = Array.from({ length: n }, (_, k) => {
    const p = c.pulls[k] ?? c.pulls[0] ?? "down";
    return isPull(p) && (!m || m.pulls.includes(p)) ? p : "down";
  });
  return { thresholds, pulls };
}

// The device's threshold range (`custom_threshold` of its capabilities) and
// how values are put on its step grid.
export type Preset = { logic: number; threshold: number };
export type ThresholdRange = { min: number; max: number; step: number; presets: Preset[] };

const finite = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x);
const isObj = (x: unknown): x is Record<string, unknown> => !!x && typeof x === "object";

export function readRange(v: unknown): ThresholdRange | null {
  if (!isObj(v) || !finite(v.min) || !finite(v.max) || v.max < v.min) return null;
  const step = finite(v.step) && v.step > 0 ? v.step : 0.001;
  const presets = (Array.isArray(v.presets) ? v.presets : []).flatMap((p) =>
    isObj(p) && finite(p.logic) && finite(p.threshold) ? [{ logic: p.logic, threshold: p.threshold }] : [],
  );
  return { min: v.min, max: v.max, step, presets };
}

const six = (v: number) => Number(v.toFixed(6));
const clamp = (v: number, r: ThresholdRange) => Math.min(r.max, Math.max(r.min, v));

/** On the grid that starts at `min`, inside the range. */
export function snapToGrid(v: number, r: ThresholdRange): number {
  return six(clamp(Math.round((v - r.min) / r.step) * r.step + r.min, r));
}

/** One wheel notch: up (dir 1) raises by a step, rounded to a whole number of steps and clamped. */
export function wheelStep(v: number, dir: 1 | -1, r: ThresholdRange): number {
  return six(clamp(Math.round((v + dir * r.step) / r.step) * r.step, r));
}

export const millivolts = (v: number) => Math.round(v * 1000);

/** Two thresholds are the same setting when they agree to a microvolt. */
export const sameVolts = (a: number, b: number) => Math.abs(a - b) < 5e-7;

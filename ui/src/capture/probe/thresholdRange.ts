// How threshold values are put on the step grid of the device's range.
import type { ThresholdPreset, ThresholdRange } from "../../viewmodel/deviceConfig";

export type Preset = ThresholdPreset;
export type { ThresholdRange };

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

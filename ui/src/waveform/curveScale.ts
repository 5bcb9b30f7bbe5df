// The vertical scale of a curve track: its visible range, the value-to-pixel
// map, the scale ticks and the texts of values.
import type { VacInfo } from "../stores/curveTile";
import type { VacView } from "../viewmodel/rowKeys";

export const LOG_ERROR = "Logarithmic scale: this curve reaches 0 or below, which has no logarithm";

export type CurveScale = { lo: number; hi: number; log: boolean; error: string | null };

const clamp = (v: number, a: number, b: number) => Math.min(b, Math.max(a, v));

/** The visible range [lo, hi] in scale units (log10 of values in log mode). */
export function curveScale(desc: Pick<VacInfo, "min" | "max">, view: VacView): CurveScale {
  const error = view.log && desc.min !== null && desc.min <= 0 ? LOG_ERROR : null;
  const log = !!view.log && desc.min !== null && desc.min > 0;
  const low = desc.min ?? 0;
  const high = desc.min !== null && desc.max !== null && desc.max > desc.min ? desc.max : low + 1;
  const lowS = log ? Math.log10(low) : low;
  const highS = log ? Math.log10(high) : high;
  let span = highS - lowS;
  if (!(span > 0)) span = 1;
  const zoom = clamp(view.zoom ?? 1, 1, 64);
  const half = 0.5 / zoom;
  const centre = clamp(view.center ?? 0.5, half, 1 - half);
  return { lo: lowS + (centre - half) * span, hi: lowS + (centre + half) * span, log, error };
}

/** The y of a value (already in scale units) in a band of the given top and signal height. */
export function curveY(s: Pick<CurveScale, "lo" | "hi">, v: number, top: number, sigH: number): number {
  return top + 3 + ((s.hi - v) / (s.hi - s.lo)) * (sigH - 6);
}

/** A value in scale units; NaN where it has no logarithm. */
export function toScale(s: Pick<CurveScale, "log">, v: number): number {
  if (!s.log) return v;
  return v > 0 ? Math.log10(v) : NaN;
}

/** A value with the given decimals, or with one decimal in exponent form when very large or very small. */
export function valueText(v: number, decimals: number): string {
  const a = Math.abs(v);
  if (v !== 0 && (a >= 1e5 || a < 1e-4)) return v.toExponential(1);
  return v.toFixed(decimals);
}

export type Tick = { value: number; major: boolean; label: string | null };

function linearTicks(lo: number, hi: number, intervals: number, at: (v: number) => number = (v) => v): Tick[] {
  const range = hi - lo;
  if (!(range > 0) || !Number.isFinite(range)) return [];
  const raw = range / intervals;
  const p = 10 ** Math.floor(Math.log10(raw));
  let step = [1, 2, 5, 10].map((m) => m * p).find((s) => s >= raw * (1 - 1e-9)) ?? 10 * p;
  const count = (st: number) => Math.floor(hi / st + 1e-9) - Math.ceil(lo / st - 1e-9) + 1;
  for (let i = 0; i < 4 && count(step) < 3; i++) {
    const m = Math.round(step / 10 ** Math.floor(Math.log10(step) + 1e-9));
    step = m === 1 ? step / 2 : m === 5 ? (step * 2) / 5 : step / 2;
  }
  const decimals = clamp(Math.ceil(-Math.log10(step) - 1e-9), 0, 6);
  const out: Tick[] = [];
  for (let k = Math.ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9 && out.length < 64; k++) {
    const v = Math.abs(k * step) < step * 1e-9 ? 0 : k * step;
    out.push({ value: at(v), major: true, label: valueText(v, decimals) });
  }
  return out;
}

const decadeLabel = (e: number) => (e >= -4 && e <= 4 ? (10 ** e).toFixed(Math.max(0, -e)) : "1e" + e);

/** Scale ticks from the top of the visible range down; values in scale units. */
export function curveTicks(s: Pick<CurveScale, "lo" | "hi" | "log">, sigH: number): Tick[] {
  const intervals = clamp(Math.floor(sigH / 20), 3, 10);
  if (!s.log) return linearTicks(s.lo, s.hi, intervals).reverse();
  const out: Tick[] = [];
  const span = s.hi - s.lo;
  for (let e = Math.floor(s.lo) - 1; e <= Math.ceil(s.hi); e++) {
    if (e >= s.lo - 1e-9 && e <= s.hi + 1e-9) out.push({ value: e, major: true, label: decadeLabel(e) });
    if (span <= 4)
      for (let m = 2; m <= 9; m++) {
        const v = e + Math.log10(m);
        if (v < s.lo || v > s.hi) continue;
        const label = span <= 2 ? (e >= -4 && e <= 4 ? (m * 10 ** e).toFixed(Math.max(0, -e)) : `${m}e${e}`) : null;
        out.push({ value: v, major: false, label });
      }
  }
  if (out.length < 3) return linearTicks(10 ** s.lo, 10 ** s.hi, intervals, Math.log10).reverse();
  return out.sort((a, b) => b.value - a.value);
}

/** The read-out of a hovered point: decimals from the visible span (or the value in log mode). */
export function readoutText(value: number, s: Pick<CurveScale, "lo" | "hi" | "log">, unit: string): string {
  const basis = s.log ? Math.abs(value) : Math.abs(s.log ? 10 ** s.hi - 10 ** s.lo : s.hi - s.lo);
  const l = Math.floor(Math.log10(basis));
  const decimals = Number.isFinite(l) ? clamp(2 - l, 0, 6) : 3;
  return valueText(value, decimals) + (unit ? " " + unit : "");
}

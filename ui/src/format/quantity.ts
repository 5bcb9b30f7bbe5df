// How times, frequencies, sample counts and rates are written everywhere on the page.

const NBSP = "\u00a0";

const TIME_UNITS: ReadonlyArray<[string, number]> = [
  ["s", 1],
  ["ms", 1e-3],
  ["µs", 1e-6],
  ["ns", 1e-9],
];

/** Halves go towards positive infinity: 2.5 -> 3, -2.5 -> -2. */
export function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

/** n significant digits; exponent form outside -6 <= e < n (as toPrecision does). */
export function sigDigits(x: number, n: number): string {
  return x.toPrecision(Math.max(1, Math.min(100, n)));
}

/** Drops trailing zeros after a decimal point, and the point when nothing follows. */
export function trimZeros(text: string): string {
  if (!text.includes(".") || /e/i.test(text)) return text;
  return text.replace(/0+$/, "").replace(/\.$/, "");
}

/** No-break spaces between groups of three digits, both sides of the point. */
export function groupDigits(text: string): string {
  if (/e/i.test(text)) return text;
  const m = /^(-?)(\d*)(?:\.(\d*))?$/.exec(text);
  if (!m) return text;
  const [, sign, int, frac] = m;
  let out = sign + int.replace(/\B(?=(\d{3})+(?!\d))/g, NBSP);
  if (frac !== undefined) {
    const groups = frac.match(/\d{1,3}/g) ?? [];
    out += "." + groups.join(NBSP);
  }
  return out;
}

function timeUnit(value: number): [string, number] {
  const a = Math.abs(value);
  for (const u of TIME_UNITS) if (u[1] * 0.9999 <= a) return u;
  return TIME_UNITS[TIME_UNITS.length - 1];
}

export function formatTime(value: number, digits = 4): string {
  if (value === 0) return "0 s";
  const [unit, factor] = timeUnit(value);
  return `${trimZeros(sigDigits(value / factor, digits))} ${unit}`;
}

export function formatTimeGrouped(value: number, digits = 4): string {
  if (value === 0) return "0 s";
  const [unit, factor] = timeUnit(value);
  return `${groupDigits(trimZeros(sigDigits(value / factor, digits)))} ${unit}`;
}

/** Enough digits to tell one sample period from the next at this rate. */
export function formatTimeAuto(value: number, sampleRate: number): string {
  if (value === 0) return "0 s";
  const a = Math.abs(value);
  const p = sampleRate > 0 ? 1 / sampleRate : a;
  const s = Math.floor(Math.log10(a)) - Math.floor(Math.log10(p)) + 4;
  const [, factor] = timeUnit(value);
  const d = Math.floor(a / factor).toString().length;
  const n = Math.min(15, Math.max(1, d, s));
  return formatTimeGrouped(value, n);
}

export function formatLongDuration(seconds: number): string {
  const big = (v: number, unit: string) => `${v < 10 ? trimZeros(v.toFixed(1)) : String(roundHalfUp(v))} ${unit}`;
  if (seconds >= 3600) return big(seconds / 3600, "h");
  if (seconds >= 60) return big(seconds / 60, "min");
  return formatTime(seconds, 3);
}

export function formatSeconds12(value: number): string {
  return `${groupDigits(trimZeros(value.toFixed(12)))} s`;
}

export function formatSampleCount(count: number): string {
  return `${groupDigits(String(roundHalfUp(count)))} Sa`;
}

export function formatSamplesShort(count: number): string {
  const a = Math.abs(count);
  const steps: ReadonlyArray<[number, string]> = [
    [1e12, "TSa"],
    [1e9, "GSa"],
    [1e6, "MSa"],
    [1e3, "kSa"],
  ];
  for (const [f, unit] of steps) if (a >= f) return `${trimZeros(sigDigits(count / f, 4))} ${unit}`;
  return `${Math.trunc(count)} Sa`;
}

export function formatFrequency(hz: number, digits = 4): string {
  const a = Math.abs(hz);
  const [f, unit] = a >= 1e6 ? [1e6, "MHz"] : a >= 1e3 ? [1e3, "kHz"] : [1, "Hz"];
  return `${trimZeros(sigDigits(hz / f, digits))} ${unit}`;
}

/** "a / b unit", the unit chosen by b, one decimal each. */
export function formatTimePair(a: number, b: number): string {
  const ab = Math.abs(b);
  const [unit, f] = ab >= 1 ? ["s", 1] : ab >= 1e-3 ? ["ms", 1e-3] : ab >= 1e-6 ? ["µs", 1e-6] : ["ns", 1e-9];
  return `${(a / f).toFixed(1)} / ${(b / f).toFixed(1)} ${unit}`;
}

const NS_UNITS = ["ns", "µs", "ms", "s"];

/** A time given in nanoseconds, with as many decimals as a resolution of 10^t ns needs. */
export function formatNanos(ns: number, t: number): string {
  if (ns === 0) return "0";
  const a = Math.abs(ns);
  const exp = a < 1e3 ? 0 : a < 1e6 ? 3 : a < 1e9 ? 6 : 9;
  const decimals = Math.min(9, Math.max(0, exp - t));
  return `${groupDigits(trimZeros((ns / 10 ** exp).toFixed(decimals)))} ${NS_UNITS[exp / 3]}`;
}

/** Label of a ruler step of m x 10^k ns. */
export function rulerStepLabel(k: number, m: number): string {
  const r = ((k % 3) + 3) % 3;
  let mult = [1, 10, 100][r];
  let exp = k - r;
  if (exp > 9) {
    mult *= 10 ** (exp - 9);
    exp = 9;
  }
  if (exp < 0) {
    mult /= 10 ** -exp;
    exp = 0;
  }
  const value = trimZeros(String(+(mult * m).toPrecision(12)));
  return `+${value} ${NS_UNITS[exp / 3]}`;
}

// Reading the times, counts and ranges that users type into list filters.

const NUMBER = String.raw`[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?`;
const TIME_RE = new RegExp(String.raw`^\s*(${NUMBER})\s*([^\s\d.+-]*)\s*$`);
const COUNT_RE = new RegExp(String.raw`^\s*(${NUMBER})\s*([kMGT]?)\s*((?:sa|samples?)?)\s*$`, "");

const TIME_FACTORS: Record<string, number> = {
  "": 1,
  s: 1,
  ms: 1e-3,
  us: 1e-6,
  µs: 1e-6,
  μs: 1e-6,
  ns: 1e-9,
  min: 60,
  h: 3600,
};

const COUNT_FACTORS: Record<string, number> = { "": 1, k: 1e3, M: 1e6, G: 1e9, T: 1e12 };

/** Seconds, or NaN when the text is no time. */
export function parseTime(text: string): number {
  const m = TIME_RE.exec(text);
  if (!m) return NaN;
  const factor = TIME_FACTORS[m[2].toLowerCase()];
  return factor === undefined ? NaN : Number(m[1]) * factor;
}

/** Samples, or NaN when the text is no count. */
export function parseCount(text: string): number {
  // The suffix is read in any case, the multiplier letter only in its own.
  const suffix = /(sa|samples?)\s*$/i.exec(text);
  const body = suffix ? text.slice(0, suffix.index) + suffix[1].toLowerCase() : text;
  const m = COUNT_RE.exec(body);
  if (!m) return NaN;
  return Number(m[1]) * COUNT_FACTORS[m[2]];
}

export type Range = { min: number | null; max: number | null };

/** Blank: no bounds; "a..b"; "<x", "<=x" upper; ">x", ">=x" or bare lower. Null when invalid. */
export function parseRange(text: string, read: (t: string) => number): Range | null {
  const t = text.trim();
  if (t === "") return { min: null, max: null };
  const dots = t.indexOf("..");
  if (dots >= 0) {
    const a = read(t.slice(0, dots));
    const b = read(t.slice(dots + 2));
    if (Number.isNaN(a) || Number.isNaN(b)) return null;
    return { min: Math.min(a, b), max: Math.max(a, b) };
  }
  const op = /^(<=|>=|<|>)?(.*)$/.exec(t)!;
  const v = read(op[2]);
  if (Number.isNaN(v)) return null;
  return op[1] === "<" || op[1] === "<=" ? { min: null, max: v } : { min: v, max: null };
}

export type RowFilter = {
  title: string;
  content: string;
  sources: number[];
  channels: number[];
  from: number | null;
  to: number | null;
  dur_min: number | null;
  dur_max: number | null;
};

export type FilterTexts = {
  title: string;
  content: string;
  sources: number[];
  channels: number[];
  from: string;
  to: string;
  duration: string;
};

export function emptyRowFilter(): RowFilter {
  return { title: "", content: "", sources: [], channels: [], from: null, to: null, dur_min: null, dur_max: null };
}

const round = (x: number) => Math.floor(x + 0.5);

export function toRowFilter(f: FilterTexts, sampleRate: number, stateMode: boolean): RowFilter {
  const bound = (text: string): number | null => {
    if (text.trim() === "") return null;
    if (stateMode) {
      const c = parseCount(text);
      return Number.isNaN(c) ? null : round(c);
    }
    const s = parseTime(text);
    return Number.isNaN(s) || !(sampleRate > 0) ? null : round(s * sampleRate);
  };
  const toSamples = (v: number | null): number | null => {
    if (v === null) return null;
    if (stateMode) return round(v);
    return sampleRate > 0 ? round(v * sampleRate) : null;
  };
  const range = parseRange(f.duration, stateMode ? parseCount : parseTime);
  return {
    title: f.title,
    content: f.content,
    sources: f.sources,
    channels: f.channels,
    from: bound(f.from),
    to: bound(f.to),
    dur_min: toSamples(range?.min ?? null),
    dur_max: toSamples(range?.max ?? null),
  };
}

export function rowFilterKey(f: RowFilter): string {
  return [f.title, f.content, f.sources.join(","), f.channels.join(","), f.from, f.to, f.dur_min, f.dur_max].join(" ");
}

export function sameRowFilter(a: RowFilter, b: RowFilter): boolean {
  return rowFilterKey(a) === rowFilterKey(b);
}

export type FilterField = "from" | "to" | "duration";

export function filterTextInvalid(field: FilterField, text: string, stateMode: boolean): boolean {
  if (text.trim() === "") return false;
  const read = stateMode ? parseCount : parseTime;
  return field === "duration" ? parseRange(text, read) === null : Number.isNaN(read(text));
}

/** A span is inside the window unless it lies wholly before `from` or after `to`. */
export function spanInWindow(a: number, b: number, from: number | null, to: number | null): boolean {
  if (from !== null && Math.max(a, b) < from) return false;
  if (to !== null && a > to) return false;
  return true;
}

export const FILTER_TOOLTIPS: Record<FilterField, { time: string; state: string }> = {
  from: {
    time: "From this time on: 64 ms, 1.5 s, 200 us. What overlaps the window is kept.",
    state: "From this sample on: 2000, 1.5 kSa. What overlaps the window is kept.",
  },
  to: {
    time: "Up to this time: 64 ms, 1.5 s, 200 us. What overlaps the window is kept.",
    state: "Up to this sample: 2000, 1.5 kSa. What overlaps the window is kept.",
  },
  duration: {
    time: "By duration: >1 ms, <200 us, 10 us..1 ms. A bare value is a minimum, bounds included.",
    state: "By length: >100, <2 kSa, 10..500. A bare value is a minimum, bounds included.",
  },
};

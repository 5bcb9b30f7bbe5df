// The workspace's marker and measure records as the page reads them, and the texts of their values.
import { formatFrequency, formatSampleCount, formatSeconds12, formatTimeAuto, formatTimeGrouped } from "../format/quantity";
import type { Viewport } from "./viewport";
import { GENERATOR_KEY } from "../stores/keys";
import type { MarkerInfo, MeasureInfo } from "../protocol/wire.gen";

export type MarkerRec = MarkerInfo;
export type MeasureResult = { kind: string; value: number };
export type MeasureRec = {
  id: number;
  channel: number;
  markerA: number;
  markerB: number;
  timePrecision: number;
  freqPrecision: number;
  computing: boolean;
  results: MeasureResult[];
  /** What it measures; the results' kinds when not told. */
  kinds?: string[];
};

/** A measure being placed, drawn before the server has it. */
export type PendingMeasure = { measure: MeasureRec; a: number; b: number; kinds: string[]; preview: boolean };
/** A marker carried by the pointer: a new one (no id) or one being moved. */
export type CarriedMarker = { sample: number; label: string; id: number | null };

export const readMarkers = (list: readonly MarkerInfo[]): MarkerRec[] => [...list];

export function readMeasures(list: readonly MeasureInfo[]): MeasureRec[] {
  return list.map((m) => ({
    id: m.id,
    // A generation row's measure carries its channel and the generator flag: its row key is above 32768.
    channel: m.channel + (m.generator && m.channel < GENERATOR_KEY ? GENERATOR_KEY : 0),
    markerA: m.marker_a,
    markerB: m.marker_b,
    timePrecision: m.time_precision,
    freqPrecision: m.freq_precision,
    computing: m.computing,
    kinds: m.kinds,
    // A value the server could not give (not finite) reads as 0.
    results: m.results.map((r) => ({ kind: r.kind, value: r.value ?? 0 })),
  }));
}

/** The first marker (in list order) whose x lies less than 5 pixels from x. */
export function markerAt(markers: MarkerRec[], x: number, vp: Viewport): MarkerRec | null {
  for (const m of markers) if (Math.abs((m.sample - vp.first) / vp.spp - x) < 5) return m;
  return null;
}

const PAIRS: ReadonlyArray<[string, string]> = [
  ["time_high", "time_low"],
  ["high_longest", "high_shortest"],
  ["low_longest", "low_shortest"],
  ["freq_min", "freq_max"],
  ["duty_min", "duty_max"],
  ["rising_edges", "falling_edges"],
];

/** Results grouped into lines: the known pairs share a line when both are present. */
export function measureGroups(results: MeasureResult[]): MeasureResult[][] {
  const used = new Set<number>();
  const out: MeasureResult[][] = [];
  results.forEach((r, i) => {
    if (used.has(i)) return;
    used.add(i);
    const pair = PAIRS.find((p) => p.includes(r.kind));
    const other = pair ? pair[pair[0] === r.kind ? 1 : 0] : null;
    const j = other ? results.findIndex((x, k) => !used.has(k) && x.kind === other) : -1;
    if (j >= 0) {
      used.add(j);
      out.push(pair![0] === r.kind ? [r, results[j]] : [results[j], r]);
    } else out.push([r]);
  });
  return out;
}

const TIME_KINDS = new Set(["time_total", "time_high", "time_low", "high_longest", "high_shortest", "high_avg", "low_longest", "low_shortest", "low_avg"]);

/**
 * A result as shown. `span` is the samples between the measure's markers: in state mode it is the
 * total; the server's other times are seconds, counted back in samples only when the rate is known.
 */
export function measureValueText(
  r: MeasureResult,
  m: Pick<MeasureRec, "timePrecision" | "freqPrecision">,
  stateMode: boolean,
  rate: number,
  span?: number,
): string {
  if (TIME_KINDS.has(r.kind)) {
    if (stateMode) {
      if (r.kind === "time_total" && span !== undefined) return formatSampleCount(Math.abs(span));
      return rate > 0 ? formatSampleCount(r.value * rate) : "-";
    }
    return m.timePrecision === 255 ? formatTimeAuto(r.value, rate) : formatTimeGrouped(r.value, m.timePrecision);
  }
  if (r.kind.startsWith("freq_")) return stateMode ? "-" : formatFrequency(r.value, m.freqPrecision);
  if (r.kind.startsWith("duty_")) return (r.value * 100).toFixed(1) + " %";
  return String(Math.round(r.value));
}

/** The text of a marker's flag. */
export function markerFlagText(m: MarkerRec, unfolded: boolean, stateMode: boolean, rate: number): string {
  if (!unfolded) return m.label;
  const pos = stateMode ? formatSampleCount(m.sample) : formatSeconds12(rate > 0 ? m.sample / rate : 0);
  return m.label + "  " + pos;
}

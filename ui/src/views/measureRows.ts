// The Measures View's rows: measures whose two markers exist, by start, then id.
import { GENERATOR_KEY } from "../stores/keys";
import { measureValueText, type MarkerRec } from "../viewmodel/annotationRecords";

export type MeasureView = {
  id: number;
  channel: number;
  kinds: string[];
  timePrecision: number;
  freqPrecision: number;
  computing: boolean;
  results: { kind: string; value: number }[];
  markerA: number;
  markerB: number;
};

const n = (v: unknown, d = 0) => (typeof v === "number" && Number.isFinite(v) ? v : d);

export function readMeasureList(list: unknown[]): MeasureView[] {
  return list
    .filter((m): m is Record<string, unknown> => !!m && typeof m === "object")
    .map((m) => ({
      id: n(m.id),
      channel: n(m.channel) + (m.generator === true && n(m.channel) < GENERATOR_KEY ? GENERATOR_KEY : 0),
      kinds: Array.isArray(m.kinds) ? m.kinds.filter((k): k is string => typeof k === "string") : [],
      timePrecision: n(m.time_precision, 4),
      freqPrecision: n(m.freq_precision, 4),
      computing: m.computing === true,
      results: (Array.isArray(m.results) ? m.results : [])
        .filter((r): r is Record<string, unknown> => !!r && typeof r === "object" && typeof (r as Record<string, unknown>).kind === "string")
        .map((r) => ({ kind: r.kind as string, value: n(r.value) })),
      markerA: n(m.marker_a),
      markerB: n(m.marker_b),
    }));
}

export type MeasureRow = { m: MeasureView; start: MarkerRec; end: MarkerRec };

export function measureRows(measures: MeasureView[], markers: MarkerRec[]): MeasureRow[] {
  const byId = new Map(markers.map((m) => [m.id, m]));
  const out: MeasureRow[] = [];
  for (const m of measures) {
    const a = byId.get(m.markerA);
    const b = byId.get(m.markerB);
    if (!a || !b) continue;
    const [start, end] = b.sample < a.sample ? [b, a] : [a, b];
    out.push({ m, start, end });
  }
  return out.sort((x, y) => x.start.sample - y.start.sample || x.m.id - y.m.id);
}

export const resultText = (m: MeasureView, stateMode: boolean, rate: number, span?: number) =>
  m.results
    .map((r) => `${r.kind} ${measureValueText(r, m, stateMode, rate, span)}`)
    .join(" ")
    .toLowerCase();

/** The view's filter: the time window, the channels (generator flag removed) and the content text. */
export function measureShown(
  r: MeasureRow,
  from: number | null,
  to: number | null,
  channels: number[],
  content: string,
  stateMode: boolean,
  rate: number,
): boolean {
  if (from !== null && Math.max(r.start.sample, r.end.sample) < from) return false;
  if (to !== null && r.start.sample > to) return false;
  if (channels.length > 0 && !channels.includes(r.m.channel % GENERATOR_KEY)) return false;
  if (content !== "" && !resultText(r.m, stateMode, rate, r.end.sample - r.start.sample).includes(content.toLowerCase())) return false;
  return true;
}

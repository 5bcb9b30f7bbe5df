// The Measures View's rows: measures whose two markers exist, by start, then id.
import type { MeasureInfo } from "../protocol/wire.gen";
import { GENERATOR_KEY } from "../stores/keys";
import { measureValueText, readMeasures, type MarkerRec, type MeasureRec } from "../viewmodel/annotationRecords";

export type MeasureView = MeasureRec & { kinds: string[] };

export const readMeasureList = (list: readonly MeasureInfo[]): MeasureView[] => readMeasures(list).map((m) => ({ ...m, kinds: m.kinds ?? [] }));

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

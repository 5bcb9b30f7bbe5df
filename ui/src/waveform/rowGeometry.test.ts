import { describe, expect, test } from "vitest";
import type { MarkerRec, MeasureRec } from "../viewmodel/annotationRecords";
import type { PendingMeasure } from "../viewmodel/annotationRecords";
import { measureBoxes } from "./measurePainter";
import { laneAreas } from "./measureLanes";
import { rowGeometry } from "./rowGeometry";

// A row: its channel (null for a curve track) and weight. A measure: channel, ends and kinds.
type Row = { ch: number | null; w: number };
type Span = { ch: number; a: number; b: number; kinds: string[] };
const T = ["time_total"];
const STANDARD = ["time_total", "freq_avg", "freq_min", "freq_max"];

function layout(rows: Row[], spans: Span[], plotH: number, pending: Span | null = null, frozen: number | null = null) {
  const markers: MarkerRec[] = spans.flatMap((s, i) => [
    { id: 2 * i + 1, label: "", sample: s.a, trigger: false },
    { id: 2 * i + 2, label: "", sample: s.b, trigger: false },
  ]);
  const measures: MeasureRec[] = spans.map((s, i) => ({
    id: 10 + i,
    channel: s.ch,
    markerA: 2 * i + 1,
    markerB: 2 * i + 2,
    timePrecision: 4,
    freqPrecision: 4,
    computing: false,
    results: [],
    kinds: s.kinds,
  }));
  const pend: PendingMeasure | null = pending && {
    measure: { id: -1, channel: pending.ch, markerA: -1, markerB: -1, timePrecision: 4, freqPrecision: 4, computing: false, results: [] },
    a: pending.a,
    b: pending.b,
    kinds: pending.kinds,
    preview: true,
  };
  const channels = rows.flatMap((r) => (r.ch === null ? [] : [{ channel: r.ch }]));
  const areas = laneAreas(measureBoxes({ markers, measures, pending: pend, rows: channels }).map((b) => b.lane));
  const g = rowGeometry(
    rows.map((r) => r.w),
    rows.map((r) => (r.ch === null ? 0 : (areas.get(r.ch) ?? 0))),
    plotH,
    frozen,
  );
  return { u: g.u, tops: g.tops, bands: g.bands, hs: g.hs, total: g.total };
}

const ch = (c: number): Row => ({ ch: c, w: 1 });

describe("row geometry", () => {
  test.each([
    // Bands share the plot by weight.
    {
      name: "no lanes",
      rows: [ch(0), ch(1), ch(2)],
      spans: [],
      plotH: 300,
      pending: null,
      want: { u: 100, tops: [0, 100, 200], bands: [100, 100, 100], hs: [100, 100, 100], total: 300 },
    },
    // Two overlapping one-line measures: lanes at 3 and 27 (21 tall), area 27 + 21 + 3 = 51 below the band.
    {
      name: "one row with two stacked lanes",
      rows: [ch(0), ch(1), ch(2)],
      spans: [
        { ch: 1, a: 0, b: 100, kinds: T },
        { ch: 1, a: 50, b: 150, kinds: T },
      ],
      plotH: 351,
      pending: null,
      want: { u: 100, tops: [0, 100, 251], bands: [100, 100, 100], hs: [100, 151, 100], total: 351 },
    },
    // A standard measure has three lines (the frequency pair shares one): 3 + 47 + 3; the track weighs 3 and has no lanes.
    {
      name: "weights with a curve track",
      rows: [ch(0), { ch: null, w: 3 }, ch(1)],
      spans: [{ ch: 0, a: 0, b: 10, kinds: STANDARD }],
      plotH: 553,
      pending: null,
      want: { u: 100, tops: [0, 153, 453], bands: [100, 300, 100], hs: [153, 300, 100], total: 553 },
    },
    // The unit never drops below 36: the rows are then taller than the plot.
    {
      name: "plot too small",
      rows: [ch(0), ch(1), ch(2), ch(3)],
      spans: [{ ch: 0, a: 0, b: 10, kinds: T }],
      plotH: 100,
      pending: null,
      want: { u: 36, tops: [0, 63, 99, 135], bands: [36, 36, 36, 36], hs: [63, 36, 36, 36], total: 171 },
    },
    // The measure being placed takes its own lane (sized for the standard kinds) under the one it overlaps.
    {
      name: "pending lane while placing",
      rows: [ch(0), ch(1)],
      spans: [{ ch: 1, a: 0, b: 100, kinds: T }],
      plotH: 277,
      pending: { ch: 1, a: 50, b: 150, kinds: STANDARD },
      want: { u: 100, tops: [0, 100], bands: [100, 100], hs: [100, 177], total: 277 },
    },
    // A measure on a channel that is not displayed gives no row lanes.
    {
      name: "measure on a hidden channel",
      rows: [ch(0), ch(1)],
      spans: [{ ch: 5, a: 0, b: 100, kinds: T }],
      plotH: 200,
      pending: null,
      want: { u: 100, tops: [0, 100], bands: [100, 100], hs: [100, 100], total: 200 },
    },
  ])("$name", ({ rows, spans, plotH, pending, want }) => {
    expect(layout(rows, spans, plotH, pending)).toEqual(want);
  });

  test("a frozen unit holds the bands while rows are hidden; the lanes still add", () => {
    const g = layout([ch(0), ch(1)], [{ ch: 0, a: 0, b: 10, kinds: T }], 1000, null, 50);
    expect(g).toEqual({ u: 50, tops: [0, 77], bands: [50, 50], hs: [77, 50], total: 127 });
  });
});

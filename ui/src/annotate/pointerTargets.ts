// What a placement in progress shows at the pointer, and the marker and measure under a pointer.
import type { Placement } from "./placement";
import { STANDARD_KINDS, markerUnder } from "./markerUnder";
import type { CarriedMarker, MarkerRec, MeasureRec, PendingMeasure } from "../viewmodel/annotationRecords";

export const TRIGGER_ANCHORED = "Anchored on the trigger marker, which never moves";

/** "M" and one more than the largest id of the markers other than the trigger's. */
export function nextMarkerLabel(markers: MarkerRec[]): string {
  const ids = markers.filter((m) => !m.trigger).map((m) => m.id);
  return "M" + (ids.length ? Math.max(...ids) + 1 : 1);
}

/** Where the pointer is over the plot: hover sample, x in plot pixels and the channel key of the row under it. */
export type PointerAt = { sample: number | null; x: number | null; channel: number | null };

/**
 * The marker being placed or carried, at the hover sample (none while the
 * pointer is off the plot); while a measure's second point is wanted, the next
 * marker's label, unless the pointer is on an existing marker.
 */
export function carriedMarker(
  pl: Placement,
  markers: MarkerRec[],
  hover: number | null,
  at?: { x: number | null; first: number; spp: number },
): CarriedMarker | null {
  const placing = pl.placingMarker();
  if (placing === null && hover !== null && pl.placingMeasure()?.phase === "second") {
    const on = markerUnder(markers, Math.round(hover), at?.x ?? NaN, at?.first ?? 0, at?.spp ?? 1);
    return on ? null : { id: null, sample: Math.max(0, Math.round(hover)), label: nextMarkerLabel(markers) };
  }
  if (placing === null || hover === null) return null;
  if (placing === "new") return { id: null, sample: Math.max(0, hover), label: nextMarkerLabel(markers) };
  const m = markers.find((k) => k.id === placing.id);
  return m ? { id: m.id, sample: Math.max(0, hover), label: m.label } : null;
}

/**
 * The measure drawn in the pointer's row's "pending" lane: while the second
 * point is wanted, a preview from the first point to the marker under the
 * pointer or the hover sample with its total time; while a measure is moved,
 * that measure where it goes, calculating.
 */
export function pendingMeasure(
  pl: Placement,
  markers: MarkerRec[],
  measures: MeasureRec[],
  at: PointerAt,
  first: number,
  spp: number,
  rate: number,
): PendingMeasure | null {
  const mv = pl.movingMeasure();
  if (mv) {
    const m = measures.find((k) => k.id === mv.id);
    if (!m) return null;
    const kinds = m.kinds?.length ? m.kinds : m.results.map((r) => r.kind);
    return { measure: { ...m, channel: mv.at.channel, computing: true }, a: mv.at.a, b: mv.at.b, kinds, preview: false };
  }
  const ms = pl.placingMeasure();
  if (ms?.phase !== "second" || at.sample === null) return null;
  const on = markerUnder(markers, Math.round(at.sample), at.x ?? NaN, first, spp);
  const b = on ? on.sample : Math.max(0, Math.round(at.sample));
  const measure: MeasureRec = {
    id: -1,
    channel: at.channel ?? ms.channel,
    markerA: -1,
    markerB: -1,
    timePrecision: 4,
    freqPrecision: 4,
    computing: false,
    results: [{ kind: "time_total", value: rate > 0 ? Math.abs(b - ms.sample) / rate : 0 }],
  };
  return { measure, a: ms.sample, b, kinds: ms.kinds?.kinds ?? STANDARD_KINDS, preview: true };
}

/** The marker (not the trigger's) and the measure of the row under a pointer, for the plot's context menu. */
export function menuTargets(
  markers: MarkerRec[],
  measures: MeasureRec[],
  at: { sample: number; x: number; channel: number | null },
  first: number,
  spp: number,
  /** The measure whose lane the pointer is in: it wins over the others of the row it overlaps. */
  inLane: number | null = null,
): { marker: MarkerRec | null; measure: MeasureRec | null } {
  const marker = markerUnder(
    markers.filter((m) => !m.trigger),
    Math.round(at.sample),
    at.x,
    first,
    spp,
  );
  const xOf = (id: number) => {
    const k = markers.find((m) => m.id === id);
    return k ? (k.sample - first) / spp : null;
  };
  const under = (m: MeasureRec) => {
    const a = xOf(m.markerA);
    const b = xOf(m.markerB);
    return m.channel === at.channel && a !== null && b !== null && at.x >= Math.min(a, b) && at.x <= Math.max(a, b);
  };
  const hits = at.channel === null ? [] : measures.filter(under);
  const measure = hits.find((m) => m.id === inLane) ?? hits[0] ?? null;
  return { marker, measure };
}

/** Whether a measure hangs on the trigger marker, which never moves. */
export function anchoredOnTrigger(m: MeasureRec, markers: MarkerRec[]): boolean {
  return markers.some((k) => k.trigger && (k.id === m.markerA || k.id === m.markerB));
}

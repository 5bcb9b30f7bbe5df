// The marker under a pointer, and the measure kinds a new measure starts with.
import type { MarkerRec } from "../viewmodel/annotationRecords";

/** What a standard measure computes; sent with it, as the server computes only the kinds it is given. */
export const STANDARD_KINDS = ["time_total", "freq_avg", "freq_min", "freq_max"];
export const MARKER_REACH_PX = 5;

/** The marker a pointer is on: the click's sample exactly, or less than 5 pixels away. */
export function markerUnder(markers: MarkerRec[], sample: number, x: number, first: number, spp: number): MarkerRec | null {
  return markers.find((m) => m.sample === sample) ?? markers.find((m) => Math.abs((m.sample - first) / spp - x) < MARKER_REACH_PX) ?? null;
}

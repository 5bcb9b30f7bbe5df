// The Markers View's rows: markers inside the filter's time window, by sample then id.
import { formatSampleCount, formatSeconds12 } from "../format/quantity";
import type { MarkerRec } from "../viewmodel/annotationRecords";
import type { Clock } from "./rowTexts";

export function markerRows(markers: MarkerRec[], from: number | null, to: number | null): MarkerRec[] {
  return markers.filter((m) => !(from !== null && m.sample < from) && !(to !== null && m.sample > to)).sort((a, b) => a.sample - b.sample || a.id - b.id);
}

export function markerPositionText(sample: number, c: Clock): string {
  if (c.stateMode || !(c.rate > 0)) return formatSampleCount(sample);
  return formatSeconds12(sample / c.rate);
}

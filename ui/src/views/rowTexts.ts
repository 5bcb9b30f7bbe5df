// How the list views write positions and lengths: times from samples, or
// sample counts in state mode.
import { formatSampleCount, formatTime } from "../format/quantity";
import type { ItemRow as WireItemRow } from "../protocol/wire.gen";
import type { Indexed } from "../stores/lists";

export type Clock = { rate: number; stateMode: boolean };

export function positionText(sample: number, c: Clock, digits = 5): string {
  if (c.stateMode) return formatSampleCount(sample);
  return c.rate > 0 ? formatTime(sample / c.rate, digits) : formatSampleCount(sample);
}

export function durationText(samples: number, c: Clock): string {
  return positionText(samples, c, 3);
}

/** A decoded item row with its absolute index. */
export type ItemRow = Indexed<WireItemRow>;

export const sameItemRow = (a: ItemRow, b: ItemRow) =>
  a.index === b.index && a.instance_id === b.instance_id && a.channel === b.channel && a.start === b.start && a.end === b.end && a.content === b.content;

// How the list views write positions and lengths: times from samples, or
// sample counts in state mode.
import { formatSampleCount, formatTime } from "../format/quantity";

export type Clock = { rate: number; stateMode: boolean };

export function positionText(sample: number, c: Clock, digits = 5): string {
  if (c.stateMode) return formatSampleCount(sample);
  return c.rate > 0 ? formatTime(sample / c.rate, digits) : formatSampleCount(sample);
}

export function durationText(samples: number, c: Clock): string {
  return positionText(samples, c, 3);
}

export type ItemRow = { index: number; instance_id: number; channel: number; start: number; end: number; content: string };

const n = (v: unknown, d = 0) => (typeof v === "number" && Number.isFinite(v) ? v : d);

/** A decoded item row as the data source holds it; null for what is not a row. */
export function readItemRow(r: Record<string, unknown>): ItemRow | null {
  if (typeof r.index !== "number") return null;
  return {
    index: r.index,
    instance_id: n(r.instance_id, -1),
    channel: n(r.channel),
    start: n(r.start),
    end: n(r.end),
    content: typeof r.content === "string" ? r.content : "",
  };
}

export const sameItemRow = (a: ItemRow, b: ItemRow) =>
  a.index === b.index && a.instance_id === b.instance_id && a.channel === b.channel && a.start === b.start && a.end === b.end && a.content === b.content;

// A range of rows dragged in a list, and the per-channel spans of its loaded
// rows that the waveform highlights.
import type { SelectedItem } from "../viewmodel/workspaceView";

export type Sel = { anchor: number; focus: number };

export const selBounds = (s: Sel | null): [number, number] | null => (s ? [Math.min(s.anchor, s.focus), Math.max(s.anchor, s.focus)] : null);

export function readSel(v: unknown): Sel | null {
  return Array.isArray(v) && v.length === 2 && v.every((x) => typeof x === "number" && Number.isInteger(x) && x >= 0) ? { anchor: v[0], focus: v[1] } : null;
}

/** One span per channel over the given rows: the smallest start and the largest end, in order of first appearance. */
export function spansByChannel(rows: Iterable<{ channel: number; start: number; end: number }>): SelectedItem[] {
  const by = new Map<number, SelectedItem>();
  for (const r of rows) {
    const s = by.get(r.channel);
    if (!s) by.set(r.channel, { channel: r.channel, start: r.start, end: r.end });
    else {
      s.start = Math.min(s.start, r.start);
      s.end = Math.max(s.end, r.end);
    }
  }
  return [...by.values()];
}

export const sameSpans = (a: readonly SelectedItem[], b: readonly SelectedItem[]) =>
  a.length === b.length && a.every((x, i) => x.channel === b[i].channel && x.start === b[i].start && x.end === b[i].end);

/** The stretch [smallest start, largest end] of a span list, or null when empty. */
export function spanOfAll(spans: readonly SelectedItem[]): [number, number] | null {
  if (spans.length === 0) return null;
  return [Math.min(...spans.map((s) => s.start)), Math.max(...spans.map((s) => s.end))];
}

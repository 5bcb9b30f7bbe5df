// The plot's edge arrows: near the left or right border of a channel row, a button
// that walks the view to the row's previous or next transition beyond that border.
import type { EdgeAnswer } from "../stores/edgeGapCache";
import type { Viewport } from "../viewmodel/viewport";

/** How close to a border the pointer brings the arrow out. */
export const EDGE_REACH = 52;
export const ARROW_SIZE = 22;

export type EdgeArrow = { dir: 1 | -1; channel: number; y: number };

export type ArrowRow = { channel: number | null; top: number; sigH: number };

export type EdgeArrowInput = {
  /** The pointer in plot coordinates, or null when it is outside. */
  pointer: { x: number; y: number } | null;
  width: number;
  /** The rows area's extent in plot coordinates: below the ruler, above the strip. */
  rowsTop: number;
  rowsBottom: number;
  /** The row under the pointer, if any. */
  row: ArrowRow | null;
  vp: Viewport;
  hasData: boolean;
  nextTransition: (channel: number, from: number, dir: 1 | -1) => EdgeAnswer;
};

/** The arrow to show, or null; asks for the transition beyond the border when it is not known yet. */
export function edgeArrow(o: EdgeArrowInput): EdgeArrow | null {
  const p = o.pointer;
  const row = o.row;
  if (!p || !row || row.channel === null || !o.hasData || !(o.vp.spp > 0)) return null;
  const left = p.x <= EDGE_REACH;
  const right = p.x >= o.width - EDGE_REACH;
  if (!left && !right) return null;
  // A plot narrower than both reaches takes the nearer border.
  const dir: 1 | -1 = left && right ? (p.x < o.width / 2 ? -1 : 1) : left ? -1 : 1;
  const y = row.top + row.sigH / 2;
  if (y - ARROW_SIZE / 2 < o.rowsTop || y + ARROW_SIZE / 2 > o.rowsBottom) return null;
  const from = dir > 0 ? o.vp.first + o.width * o.vp.spp : o.vp.first;
  return typeof o.nextTransition(row.channel, from, dir) === "number" ? { dir, channel: row.channel, y } : null;
}

// The row window of a virtualised list: which rows are in the page for a
// scroll offset, with 8 rows of overscan above and below what fits (or all of
// them).
export const OVERSCAN = 8;
/** Assumed client height before the list element exists. */
export const DEFAULT_CLIENT_H = 960;

export type ListWindow = { visible: number; size: number; first: number; offset: number };

/** An overscan of Infinity puts every row in the page (a short list). */
export function listWindow(count: number, rowH: number, top: number, clientH: number | null, overscan = OVERSCAN): ListWindow {
  const visible = Math.ceil((clientH ?? DEFAULT_CLIENT_H) / rowH) + 1;
  const size = Math.min(visible + 2 * overscan, Math.max(visible, count));
  const first = Math.max(0, Math.min(Math.floor(top / rowH) - overscan, Math.max(0, count - size)));
  return { visible, size, first, offset: first * rowH - top };
}

/** Whether two windows hold the same rows. */
export function sameRows(a: ListWindow, b: ListWindow): boolean {
  return a.first === b.first && a.size === b.size && a.visible === b.visible;
}

export type Pair<T> = { readonly index: number; readonly row: T | null };

/**
 * The rendered pairs of a window; a pair whose index and row object are both
 * unchanged keeps its object, so the list does not redraw it.
 */
export function windowPairs<T>(
  prev: readonly Pair<T>[],
  first: number,
  rows: readonly (T | null)[],
  same: (a: T, b: T) => boolean = (a, b) => a === b,
): Pair<T>[] {
  const old = new Map<number, Pair<T>>();
  for (const p of prev) old.set(p.index, p);
  return rows.map((row, i) => {
    const index = first + i;
    const p = old.get(index);
    if (p && (p.row === row || (p.row !== null && row !== null && same(p.row, row)))) return p;
    return { index, row };
  });
}

/**
 * The tallest inner element a list gets: engines cap an element's height
 * (about 33.5 million px), so a longer list scrolls a shorter element and
 * maps its scroll position onto the rows.
 */
export const MAX_INNER_PX = 15_000_000;

export function innerHeight(contentH: number): number {
  return Math.min(contentH, MAX_INNER_PX);
}

/**
 * The content offset for a scroll position of a list whose inner element may
 * be shorter than its content. A wheel or key step moves the rows by that
 * step; any other move (the scroll bar) maps the way left to each end onto
 * the rows left to it, so both ends are reached and nothing jumps.
 */
export function contentTop(scroll: number, prevScroll: number, prevTop: number, contentH: number, clientH: number, stepped: boolean): number {
  const innerH = innerHeight(contentH);
  const room = Math.max(0, innerH - clientH);
  const vroom = Math.max(0, contentH - clientH);
  if (vroom <= room) return scroll;
  const s = Math.min(Math.max(0, scroll), room);
  const p = Math.min(Math.max(0, prevScroll), room);
  const t = Math.min(Math.max(0, prevTop), vroom);
  if (stepped) return Math.min(Math.max(0, t + s - p), vroom);
  if (s <= 0) return 0;
  if (s >= room) return vroom;
  if (s > p) return t + ((s - p) * (vroom - t)) / (room - p);
  if (s < p) return t - ((p - s) * t) / p;
  return t;
}

/** The scroll bar's place for a content offset: proportional, or the offset itself when the inner element holds the whole content. */
export function scrollFor(top: number, contentH: number, clientH: number): number {
  const room = Math.max(0, innerHeight(contentH) - clientH);
  const vroom = Math.max(0, contentH - clientH);
  if (vroom <= room) return top;
  return Math.round((Math.min(Math.max(0, top), vroom) / vroom) * room);
}

/** Whether a step left the scroll bar at an end that the rows have not reached: the next step that way would not move. */
export function stuckAtEnd(scroll: number, top: number, contentH: number, clientH: number): boolean {
  const room = Math.max(0, innerHeight(contentH) - clientH);
  const vroom = Math.max(0, contentH - clientH);
  if (vroom <= room) return false;
  return (scroll <= 0 && top > 0) || (scroll >= room && top < vroom);
}

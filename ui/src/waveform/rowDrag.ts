// Dragging rows by their headers: which rows go along, where the carried block
// may go, when it passes a neighbour, and the autoscroll near the edges.
// Positions are layout tops: pinned rows from the top of the rows area, the
// others in content pixels (their screen top is the layout top less the scroll).

/** A press becomes a drag after this much vertical movement (pixels). */
export const DRAG_START_PX = 4;
/** The leading edge must pass a neighbour's centre by more than this (pixels). */
export const PASS_PX = 4;
/** Autoscroll reach from the scrolling area's edges and the least area height it needs. */
export const AUTOSCROLL_EDGE = 28;
export const AUTOSCROLL_MAX_STEP = 14;

export type Band = "pinned" | "normal" | "gen";

/** The displayed rows in bands: [0, pinnedCount) pinned, [genFrom, count) generation rows. */
export type Bands = { pinnedCount: number; genFrom: number; count: number };

export function bandOf(i: number, b: Bands): Band {
  if (i < b.pinnedCount) return "pinned";
  if (i >= b.genFrom) return "gen";
  return "normal";
}

/** Index range [from, to) of a band. */
export function bandRange(band: Band, b: Bands): [number, number] {
  if (band === "pinned") return [0, b.pinnedCount];
  if (band === "gen") return [b.genFrom, b.count];
  return [b.pinnedCount, b.genFrom];
}

/** The rows carried with the grabbed one: the selected rows of its band, in display order. */
export function carriedRows(list: string[], selected: string[], grabbed: string, b: Bands): string[] {
  const i = list.indexOf(grabbed);
  if (i < 0) return [];
  const [from, to] = bandRange(bandOf(i, b), b);
  const sel = new Set(selected);
  return list.slice(from, to).filter((k) => k === grabbed || sel.has(k));
}

export type Layout = { tops: number[]; heights: number[]; contentH: number };

/**
 * Where the top of a carried block of `blockH` pixels may lie: within its band and
 * within the visible part of the rows area (`scroll`, `viewH` tall).
 */
export function blockLimits(band: Band, b: Bands, l: Layout, blockH: number, scroll: number, viewH: number): [number, number] {
  const pinnedH = b.pinnedCount ? l.tops[b.pinnedCount - 1] + l.heights[b.pinnedCount - 1] : 0;
  const genTop = b.genFrom < b.count ? l.tops[b.genFrom] : l.contentH;
  let lo: number;
  let hi: number;
  if (band === "pinned") [lo, hi] = [0, Math.min(pinnedH, viewH)];
  else {
    const [bandLo, bandHi] = band === "normal" ? [pinnedH, genTop] : [Math.max(genTop, pinnedH), l.contentH];
    lo = Math.max(bandLo, scroll);
    hi = Math.min(bandHi, scroll + viewH);
  }
  return [lo, Math.max(lo, hi - blockH)];
}

export type Move = { key: string; target: string; after: boolean };

/**
 * The neighbours the block at `blockTop` has passed in the direction of travel
 * (`dir` > 0 down), each to be moved to the other side of the block, within the
 * band [bandFrom, bandTo). `from` and `count` give the block's rows in `list`.
 */
export function passedNeighbours(
  list: string[],
  heights: number[],
  from: number,
  count: number,
  band: [number, number],
  blockTop: number,
  dir: number,
): Move[] {
  const keys = list.slice();
  const hs = heights.slice();
  let slot = 0;
  for (let i = 0; i < from; i++) slot += hs[i];
  let blockH = 0;
  for (let i = from; i < from + count; i++) blockH += hs[i];
  const moves: Move[] = [];
  const rotate = (a: number, b: number) => {
    keys.splice(b, 0, ...keys.splice(a, 1));
    hs.splice(b, 0, ...hs.splice(a, 1));
  };
  if (dir > 0) {
    while (from + count < band[1]) {
      const n = from + count;
      if (!(blockTop + blockH > slot + blockH + hs[n] / 2 + PASS_PX)) break;
      moves.push({ key: keys[n], target: keys[from], after: false });
      slot += hs[n];
      rotate(n, from);
      from++;
    }
  } else if (dir < 0) {
    while (from > band[0]) {
      const n = from - 1;
      if (!(blockTop < slot - hs[n] / 2 - PASS_PX)) break;
      moves.push({ key: keys[n], target: keys[from + count - 1], after: true });
      slot -= hs[n];
      rotate(n, from + count - 1);
      from--;
    }
  }
  return moves;
}

/**
 * Pixels to scroll this frame with the pointer at `y` in a scrolling area from
 * `top` to `bottom` (screen pixels): negative near the top, positive near the bottom.
 */
export function autoscrollStep(y: number, top: number, bottom: number): number {
  if (bottom - top < 3 * AUTOSCROLL_EDGE) return 0;
  const step = (depth: number) => Math.ceil((Math.min(AUTOSCROLL_EDGE, depth) / AUTOSCROLL_EDGE) * AUTOSCROLL_MAX_STEP);
  if (y < top + AUTOSCROLL_EDGE) return -step(top + AUTOSCROLL_EDGE - y);
  if (y > bottom - AUTOSCROLL_EDGE) return step(y - (bottom - AUTOSCROLL_EDGE));
  return 0;
}

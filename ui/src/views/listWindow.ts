// The row window of a virtualised list: which rows are in the page for a
// scroll offset, with 8 rows of overscan above and below what fits.
export const OVERSCAN = 8;
/** Assumed client height before the list element exists. */
export const DEFAULT_CLIENT_H = 960;

export type ListWindow = { visible: number; size: number; first: number; offset: number };

export function listWindow(count: number, rowH: number, top: number, clientH: number | null): ListWindow {
  const visible = Math.ceil((clientH ?? DEFAULT_CLIENT_H) / rowH) + 1;
  const size = Math.min(visible + 2 * OVERSCAN, Math.max(visible, count));
  const first = Math.max(0, Math.min(Math.floor(top / rowH) - OVERSCAN, Math.max(0, count - size)));
  return { visible, size, first, offset: first * rowH - top };
}

export type Pair<T> = { readonly index: number; readonly row: T | null };

/**
 * The rendered pairs of a window; a pair whose index and row object are both
 * unchanged keeps its object, so the list does not redraw it.
 */
export function windowPairs<T>(prev: readonly Pair<T>[], first: number, rows: readonly (T | null)[], same: (a: T, b: T) => boolean = (a, b) => a === b): Pair<T>[] {
  const old = new Map<number, Pair<T>>();
  for (const p of prev) old.set(p.index, p);
  return rows.map((row, i) => {
    const index = first + i;
    const p = old.get(index);
    if (p && (p.row === row || (p.row !== null && row !== null && same(p.row, row)))) return p;
    return { index, row };
  });
}

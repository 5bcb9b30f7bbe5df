// Which rows a virtualised list renders: those on screen and a margin.

export type RowRange = { first: number; count: number };

/** The rows to render for a scroll position; a position past the end (the list shrank) shows its last rows. */
export function rowWindow(scrollTop: number, viewH: number, rowH: number, rowCount: number, overscan: number): RowRange {
  if (rowCount <= 0 || rowH <= 0 || viewH <= 0) return { first: 0, count: 0 };
  scrollTop = Math.min(Math.max(0, scrollTop), maxRowScroll(viewH, rowH, rowCount));
  const top = Math.max(0, Math.floor(scrollTop / rowH) - overscan);
  const first = Math.min(top, Math.max(0, rowCount - 1));
  const end = Math.min(rowCount, Math.ceil((scrollTop + viewH) / rowH) + overscan);
  return { first, count: Math.max(0, end - first) };
}

/** The largest scroll position of a list, so a long list can be clamped after it shrank. */
export function maxRowScroll(viewH: number, rowH: number, rowCount: number): number {
  return Math.max(0, rowCount * rowH - viewH);
}

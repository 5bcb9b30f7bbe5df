// Paged windows over long server lists: what to fetch for a wanted range, and how answers merge.

export type Win<T> = { offset: number; rows: T[] };

export const ROWS_PER_SET = 2048;
export const MAX_ROWS = 120000;
export const FILL_LIMIT = 100000;
export const HEX_BYTES_PER_SET = 4096;
export const MAX_HEX_BYTES = 1000000;

export type PagedOptions = { perSet?: number; max?: number; fill?: boolean };

export function pageFactor(count: number, perSet = ROWS_PER_SET): number {
  return Math.min(12, Math.max(1, Math.floor(perSet / Math.max(1, count))));
}

/** Whether the held window covers the wanted range with its margins. */
export function covers<T>(win: Win<T> | null, offset: number, count: number, total: number, perSet = ROWS_PER_SET) {
  if (!win) return false;
  const f = pageFactor(count, perSet);
  const m = Math.min(2, Math.floor((f - 1) / 2));
  const need0 = Math.max(0, offset - count * m);
  const need1 = Math.min(total, offset + count * (1 + m));
  return win.offset <= need0 && win.offset + win.rows.length >= need1;
}

/** The request for a wanted range that is not covered. */
export function fetchRange(offset: number, count: number, perSet = ROWS_PER_SET): { offset: number; count: number } {
  const f = pageFactor(count, perSet);
  return { offset: Math.max(0, offset - Math.round((count * (f - 1)) / 2)), count: count * f };
}

/** The next fill pass for a covered list short enough to hold whole, or null. */
export function fillRange<T>(win: Win<T>, total: number, lastFillGrew: boolean): { offset: number; count: number } | null {
  if (total > FILL_LIMIT || win.rows.length >= total || !lastFillGrew) return null;
  if (win.offset > 0) {
    const start = Math.max(0, win.offset - ROWS_PER_SET);
    return { offset: start, count: win.offset - start };
  }
  return { offset: win.offset + win.rows.length, count: ROWS_PER_SET };
}

/** New rows joined to the window when they touch it, else replacing it; cut to `max` around the wanted offset. */
export function mergeWindow<T>(win: Win<T> | null, got: Win<T>, wantedOffset: number, cleanRequest: boolean, max = MAX_ROWS): Win<T> {
  if (!win || !cleanRequest || got.rows.length >= max) return got;
  const a0 = win.offset;
  const a1 = win.offset + win.rows.length;
  const b0 = got.offset;
  const b1 = got.offset + got.rows.length;
  if (b1 < a0 || b0 > a1) return got;
  const start = Math.min(a0, b0);
  const end = Math.max(a1, b1);
  const rows: T[] = new Array(end - start);
  for (let i = 0; i < win.rows.length; i++) rows[a0 - start + i] = win.rows[i];
  for (let i = 0; i < got.rows.length; i++) rows[b0 - start + i] = got.rows[i];
  if (rows.length <= max) return { offset: start, rows };
  const cut = Math.max(start, Math.min(wantedOffset - Math.floor(max / 2), b1 - max));
  return { offset: cut, rows: rows.slice(cut - start, cut - start + max) };
}

/**
 * One paged list (packets): holds its window and total, and decides the one
 * request it has in flight.
 */
export class PagedList<T> {
  win: Win<T> | null = null;
  total = 0;
  dirty = true;
  fetching = false;
  fillGrew = true;
  filterGen = 0;
  dataGen = 0;
  /** No fill passes: while the list still grows, each refresh would fetch it whole again. */
  holdFill = false;

  private readonly perSet: number;
  private readonly max: number;
  private readonly fills: boolean;

  constructor(
    private readonly fetch: (offset: number, count: number, tag: { filterGen: number; dataGen: number; clean: boolean; fill: boolean; wanted: number }) => void,
    opts: PagedOptions = {},
  ) {
    this.perSet = opts.perSet ?? ROWS_PER_SET;
    this.max = opts.max ?? MAX_ROWS;
    this.fills = opts.fill ?? true;
  }

  /** The held rows of the wanted range; starts the fetch the range needs. */
  want(offset: number, count: number): (T | undefined)[] {
    if (!this.fetching) {
      const clean = !this.dirty;
      if (clean && covers(this.win, offset, count, this.total, this.perSet)) {
        const fill = this.fills && !this.holdFill ? fillRange(this.win!, this.total, this.fillGrew) : null;
        if (fill) this.start(fill.offset, fill.count, true, true, offset);
      } else {
        const r = fetchRange(offset, count, this.perSet);
        this.start(r.offset, r.count, clean, false, offset);
      }
    }
    const out: (T | undefined)[] = [];
    for (let i = offset; i < offset + count && i < this.total; i++) {
      out.push(this.win && i >= this.win.offset ? this.win.rows[i - this.win.offset] : undefined);
    }
    return out;
  }

  private start(offset: number, count: number, clean: boolean, fill: boolean, wanted: number): void {
    this.fetching = true;
    this.fetch(offset, count, { filterGen: this.filterGen, dataGen: this.dataGen, clean, fill, wanted });
  }

  /** An answer; false when it was dropped as stale. */
  answer(
    offset: number,
    rows: T[],
    total: number,
    tag: { filterGen: number; dataGen: number; clean: boolean; fill: boolean; wanted: number },
    error?: string | null,
  ): boolean {
    this.fetching = false;
    if (tag.filterGen !== this.filterGen) {
      this.dirty = true;
      return false;
    }
    if (error || tag.dataGen !== this.dataGen) return false;
    this.total = total;
    const before = this.win?.rows.length ?? 0;
    this.win = mergeWindow(this.win, { offset, rows }, tag.wanted, tag.clean, this.max);
    if (tag.fill) this.fillGrew = this.win.rows.length > before;
    else this.fillGrew = true;
    this.dirty = false;
    return true;
  }

  /** A new filter: empty window and total, fetch again. */
  resetForFilter(): void {
    this.filterGen++;
    this.win = null;
    this.total = 0;
    this.dirty = true;
    this.fillGrew = true;
  }

  markDirty(): void {
    this.dirty = true;
  }
}

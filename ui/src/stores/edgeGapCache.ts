// What is known of one channel's transitions: intervals known to hold none, and known transition samples.

export type Gap = { lo: number; hi: number };
export const MAX_GAPS = 8192;
/** `undefined`: not known yet; `null`: no transition that way. */
export type EdgeAnswer = number | null | undefined;

export class EdgeGapCache {
  gaps: Gap[] = [];
  edges = new Set<number>();

  /** A `next_transition` answer: from `from` in direction `dir` the first transition is `sample` (or none). */
  record(from: number, dir: 1 | -1, sample: number | null): void {
    if (sample !== null) this.edges.add(sample);
    const gap = dir > 0 ? { lo: from, hi: sample ?? Infinity } : { lo: sample ?? -Infinity, hi: from };
    this.add(gap);
  }

  private add(g: Gap): void {
    if (this.gaps.length >= MAX_GAPS) this.gaps = [];
    let i = 0;
    while (i < this.gaps.length && this.gaps[i].hi <= g.lo) i++;
    let lo = g.lo;
    let hi = g.hi;
    let j = i;
    // Merge overlapping gaps; gaps that only touch at an end stay separate.
    while (j < this.gaps.length && this.gaps[j].lo < hi) {
      lo = Math.min(lo, this.gaps[j].lo);
      hi = Math.max(hi, this.gaps[j].hi);
      j++;
    }
    this.gaps.splice(i, j - i, { lo, hi });
  }

  gapAt(t: number, dir: 1 | -1): Gap | undefined {
    let lo = 0;
    let hi = this.gaps.length - 1;
    let found = -1;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const ok = dir > 0 ? this.gaps[mid].lo <= t : this.gaps[mid].lo < t;
      if (ok) {
        found = mid;
        lo = mid + 1;
      } else hi = mid - 1;
    }
    if (found < 0) return undefined;
    const g = this.gaps[found];
    return (dir > 0 ? t < g.hi : t <= g.hi) ? g : undefined;
  }

  query(t: number, dir: 1 | -1): EdgeAnswer {
    const g = this.gapAt(t, dir);
    if (!g) return undefined;
    const end = dir > 0 ? g.hi : g.lo;
    if (!Number.isFinite(end)) return null;
    return this.edges.has(end) ? end : undefined;
  }
}

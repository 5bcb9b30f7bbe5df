// Row positions that move smoothly to their places: each row eases towards the
// top its layout gives it, while held rows stay where the caller puts them.

/** Time constant of a row easing to its new place (ms). */
export const GLIDE_TAU_MS = 55;
/** A carried row that joins the grabbed one eases in over this long (ms). */
export const LIFT_IN_MS = 180;
/** Closer than this (pixels) a row is at its place. */
const AT_REST = 0.25;

/** Where a held row should be; `exact` rows sit there at once, others ease in from where they were. */
export type Hold = { top: number; exact: boolean };

export class RowGlide {
  private tops = new Map<string, number>();
  /** Held rows: the offset they started from and when. */
  private lifts = new Map<string, { from: number; since: number }>();
  private last: number | null = null;

  /** Whether rows are shown off their layout places (a step is due). */
  get active(): boolean {
    return this.tops.size > 0;
  }

  /** The row's top now, or undefined when it sits at its layout place. */
  topOf(key: string): number | undefined {
    return this.tops.get(key);
  }

  /** Starts from where the rows are shown now (rows already moving keep their place). */
  seed(tops: Map<string, number>, now: number): void {
    for (const [k, t] of tops) if (!this.tops.has(k)) this.tops.set(k, t);
    if (this.last === null) this.last = now;
  }

  /**
   * Moves every row one frame on: held rows to their holds, the others towards their
   * targets (`snap`: at once). Returns whether anything is still moving.
   */
  step(now: number, targets: Map<string, number>, holds: Map<string, Hold>, snap: boolean): boolean {
    const dt = this.last === null ? 0 : Math.max(0, now - this.last);
    this.last = now;
    const k = snap ? 1 : 1 - Math.exp(-dt / GLIDE_TAU_MS);
    let moving = false;
    for (const key of [...this.tops.keys()]) if (!targets.has(key)) this.tops.delete(key);
    for (const key of [...this.lifts.keys()]) if (!holds.has(key)) this.lifts.delete(key);
    for (const [key, target] of targets) {
      const hold = holds.get(key);
      const cur = this.tops.get(key) ?? target;
      if (hold) {
        let lift = this.lifts.get(key);
        if (!lift) {
          lift = { from: hold.exact || snap ? 0 : cur - hold.top, since: now };
          this.lifts.set(key, lift);
        }
        const t = Math.min(1, (now - lift.since) / LIFT_IN_MS);
        const top = hold.top + lift.from * (1 - t) ** 3;
        // A row held still needs no more frames.
        if (t < 1 || Math.abs(top - cur) > 0.01) moving = true;
        this.tops.set(key, top);
        continue;
      }
      const next = cur + (target - cur) * k;
      if (Math.abs(target - next) <= AT_REST) this.tops.delete(key);
      else {
        this.tops.set(key, next);
        moving = true;
      }
    }
    if (!moving && !holds.size) {
      this.tops.clear();
      this.last = null;
    }
    return moving;
  }

  /** Every row back at its layout place at once. */
  stop(): void {
    this.tops.clear();
    this.lifts.clear();
    this.last = null;
  }
}

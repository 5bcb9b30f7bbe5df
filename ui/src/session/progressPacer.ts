// Paces the "something was captured or decoded" notice: while progress messages stream in (a
// capture filling, several decoders at work) the page redraws and refreshes its lists at most once
// a period, the first at once and the last at the end of the period, so nothing is left unshown.
import type { Timers } from "../link/requests";

export const PROGRESS_PERIOD_MS = 100;
/** While decoders run, the list views refresh at most this often: each refresh asks again for their windows. */
export const LIST_PERIOD_MS = 500;

export class ProgressPacer {
  private timer: unknown = null;
  private pending = false;

  constructor(
    private readonly timers: Timers,
    private readonly notify: () => void,
    private readonly period = PROGRESS_PERIOD_MS,
  ) {}

  /** A progress message: the notice now, or at the end of the running period. */
  soon(): void {
    if (this.timer !== null) {
      this.pending = true;
      return;
    }
    this.notify();
    this.open();
  }

  /** A notice given out of pace (a state change): it stands for any one still waiting. */
  given(): void {
    this.pending = false;
  }

  dispose(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
    this.pending = false;
  }

  private open(): void {
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      if (!this.pending) return;
      this.pending = false;
      this.notify();
      this.open();
    }, this.period);
  }
}

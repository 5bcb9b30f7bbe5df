// The row-drag preview's rows: one row lifted at the pointer, trading places with
// a neighbour whose centre its leading edge passes, the others gliding (or
// jumping) to their places by the same engine the waveform uses.
import { PASS_PX } from "../../waveform";
import { RowGlide } from "../../waveform";

export class RowDragModel {
  order: number[];
  lifted: number | null = null;
  private liftTop = 0;
  private grab = 0;
  private glide = new RowGlide();
  private shown = new Map<string, number>();

  constructor(
    readonly rows: number,
    readonly rh: number,
    readonly snap: boolean,
  ) {
    this.order = [...Array(rows).keys()];
  }

  /** Lifts the row under `y`, held where it was grabbed. */
  press(y: number): void {
    const slot = Math.max(0, Math.min(this.rows - 1, Math.floor(y / this.rh)));
    this.lifted = this.order[slot];
    this.grab = y - slot * this.rh;
    this.liftTop = slot * this.rh;
  }

  /** The lifted row follows the pointer, kept inside the picture. */
  move(y: number, now: number): void {
    if (this.lifted === null) return;
    this.liftTop = Math.max(0, Math.min((this.rows - 1) * this.rh, y - this.grab));
    for (;;) {
      const slot = this.order.indexOf(this.lifted);
      const centre = (s: number) => s * this.rh + this.rh / 2;
      let other = -1;
      if (slot < this.rows - 1 && this.liftTop + this.rh > centre(slot + 1) + PASS_PX) other = slot + 1;
      else if (slot > 0 && this.liftTop < centre(slot - 1) - PASS_PX) other = slot - 1;
      if (other < 0) break;
      // Rows start their glide from where they are shown.
      this.glide.seed(this.shown, now);
      [this.order[slot], this.order[other]] = [this.order[other], this.order[slot]];
    }
  }

  release(): void {
    this.lifted = null;
  }

  /** Each row's top at `now`, and whether a row is still on its way. */
  tops(now: number): { tops: number[]; moving: boolean } {
    const targets = new Map(this.order.map((row, slot) => [String(row), slot * this.rh] as [string, number]));
    const holds = new Map<string, { top: number; exact: boolean }>();
    if (this.lifted !== null && !this.snap) holds.set(String(this.lifted), { top: this.liftTop, exact: true });
    const moving = this.glide.step(now, targets, holds, this.snap);
    const tops = [...Array(this.rows).keys()].map((row) => this.glide.topOf(String(row)) ?? targets.get(String(row))!);
    this.shown = new Map(tops.map((t, row) => [String(row), t] as [string, number]));
    return { tops, moving };
  }
}

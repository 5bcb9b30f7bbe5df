// The viewport's short eased move between two views, one at a time.
import { animStep, type Viewport } from "./viewport";

export type Raf = { request(fn: (t: number) => void): number; cancel(h: number): void; now(): number };
export const realRaf: Raf = {
  request: (fn) => requestAnimationFrame(fn),
  cancel: (h) => cancelAnimationFrame(h),
  now: () => performance.now(),
};

export class ViewAnimation {
  private token = 0;
  private handle: number | null = null;

  constructor(
    private readonly raf: Raf,
    private readonly get: () => Viewport,
    private readonly set: (vp: Viewport) => void,
  ) {}

  cancel(): void {
    this.token++;
    if (this.handle !== null) this.raf.cancel(this.handle);
    this.handle = null;
  }

  /** Starts the move; the caller has checked that the target differs and the current view is sound. */
  run(from: Viewport, target: Viewport, width: number): void {
    const token = this.token;
    const start = this.raf.now();
    const step = () => {
      if (token !== this.token) return;
      const t = Math.min(1, (this.raf.now() - start) / 150);
      this.set(animStep(from, target, width, t));
      if (t < 1) this.handle = this.raf.request(step);
      else this.handle = null;
    };
    this.handle = this.raf.request(step);
  }
}

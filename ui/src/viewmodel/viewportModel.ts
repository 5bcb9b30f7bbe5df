// The view's horizontal model: the viewport, zoom, pan, fit, follow-live and their animation.
import { createSignal } from "solid-js";
import { settings } from "../settings/settings";
import { MIN_SPP, clampViewport, fitViewport, maxSpp, zoomAt as zoomMath, type Viewport } from "./viewport";
import { ViewAnimation, type Raf } from "./viewAnimation";

/** What the view spans, as the capture's life cycle tells it. */
export type ViewSpan = {
  /** The samples the view spans: what is captured, asked for or generated. */
  totalSamples(): number;
  hasData(): boolean;
};

export class ViewportModel {
  readonly current = createSignal<Viewport>({ first: 0, spp: 1 });
  readonly followLive = createSignal(false);
  private drawnEnd: number | null = null;
  private followEdgeAt: number | null = null;
  private panMemory: number | null = null;
  private readonly animation: ViewAnimation;
  viewWidth = 1200;

  constructor(
    raf: Raf,
    private readonly span: ViewSpan,
  ) {
    this.animation = new ViewAnimation(raf, this.current[0], (vp) => this.setViewport(vp));
  }

  private totalSamples(): number {
    return this.span.totalSamples();
  }

  private hasData(): boolean {
    return this.span.hasData();
  }

  // ---- viewport

  clamp(vp: Viewport, width: number): Viewport {
    const r = clampViewport(vp, {
      total: this.totalSamples(),
      width,
      follow: this.followLive[0](),
      drawnEnd: this.drawnEnd,
      rubberBand: settings().rubberBandEnds.get(),
    });
    if (r.followEdge !== null) this.followEdgeAt = r.followEdge;
    return r.vp;
  }

  setViewport(vp: Viewport): void {
    this.current[1](vp);
  }

  applyClamped(vp: Viewport, width: number): void {
    this.panMemory = null;
    this.setViewport(this.clamp(vp, width));
  }

  computeZoomAt(x: number, width: number, factor: number): Viewport {
    return this.clamp(zoomMath(this.current[0](), x, width, factor, this.totalSamples()), width);
  }

  computeFit(width: number): Viewport {
    return fitViewport(this.totalSamples(), width);
  }

  zoomAt(x: number, width: number, factor: number): void {
    if (!this.hasData()) return;
    this.followLive[1](false);
    this.cancelViewAnimation();
    this.applyClamped(zoomMath(this.current[0](), x, width, factor, this.totalSamples()), width);
  }

  canZoomIn(): boolean {
    return this.hasData() && this.current[0]().spp > MIN_SPP * 1.0001;
  }

  canZoomOut(width: number): boolean {
    return this.hasData() && this.current[0]().spp < maxSpp(this.totalSamples(), width) * 0.9999;
  }

  /** The zoom actions and buttons: animated about the centre. */
  zoomCentre(factor: number, width: number): void {
    if (!this.hasData()) return;
    this.followLive[1](false);
    this.animateViewportTo(this.computeZoomAt(width / 2, width, factor), width);
  }

  panBy(dx: number, width: number): void {
    if (!this.hasData()) return;
    const vp = this.current[0]();
    const base = this.panMemory ?? vp.first;
    const raw = base - dx * vp.spp;
    this.cancelViewAnimation();
    this.setViewport(this.clamp({ first: raw, spp: vp.spp }, width));
    const span = width * vp.spp;
    const total = this.totalSamples();
    if (settings().rubberBandEnds.get() && total > span) this.panMemory = Math.min(Math.max(raw, -1.5 * span), total - span + 1.5 * span);
    else this.panMemory = null;
  }

  settleView(width: number): void {
    this.panMemory = null;
    if (!settings().rubberBandEnds.get() || !this.hasData() || this.followLive[0]()) return;
    const vp = this.current[0]();
    const span = width * vp.spp;
    const total = this.totalSamples();
    if (total <= span) return;
    const first = Math.min(Math.max(vp.first, 0), total - span);
    if (first !== vp.first) this.animateViewportTo({ first, spp: vp.spp }, width);
  }

  panTo(first: number, width: number): void {
    if (!this.hasData()) return;
    this.cancelViewAnimation();
    this.applyClamped({ first, spp: this.current[0]().spp }, width);
  }

  /** The strip's handles: `spp` from the span between the two samples, the left edge at the anchor or `spp` x width before it. */
  resizeViewTo(anchor: number, other: number, width: number): void {
    if (!this.hasData()) return;
    const spp = Math.min(Math.max(Math.abs(other - anchor) / Math.max(width, 1), MIN_SPP), Math.max(MIN_SPP, maxSpp(this.totalSamples(), width)));
    const first = other > anchor ? anchor : anchor - spp * width;
    this.cancelViewAnimation();
    this.applyClamped({ first, spp }, width);
  }

  fitAll(width: number): void {
    if (this.hasData()) this.animateViewportTo(this.computeFit(width), width);
  }

  fitAllNow(width: number): void {
    if (!this.hasData()) return;
    this.cancelViewAnimation();
    this.applyClamped(this.computeFit(width), width);
  }

  centerOn(sample: number, width: number): void {
    if (!this.hasData()) return;
    const spp = this.current[0]().spp;
    this.animateViewportTo(this.clamp({ first: sample - (width * spp) / 2, spp }, width), width);
  }

  zoomToRange(a: number, b: number, width: number): void {
    if (!this.hasData() || Math.abs(b - a) < 1) return;
    const spp = Math.max(MIN_SPP, Math.abs(b - a) / Math.max(width, 100));
    this.animateViewportTo(this.clamp({ first: Math.min(a, b), spp }, width), width);
  }

  cancelViewAnimation(): void {
    this.animation.cancel();
  }

  animateViewportTo(target: Viewport, width: number): void {
    const from = this.current[0]();
    if (from.first === target.first && from.spp === target.spp) return;
    this.cancelViewAnimation();
    this.panMemory = null;
    if (!(from.spp > 0)) {
      this.setViewport(target);
      return;
    }
    this.animation.run(from, target, width);
  }

  toggleFollowLive(width: number): void {
    const on = !this.followLive[0]();
    this.followLive[1](on);
    if (on && this.hasData()) this.applyClamped(this.current[0](), width);
  }

  breakFollow(): void {
    this.followLive[1](false);
  }

  setDrawnEnd(sample: number): void {
    this.drawnEnd = sample;
  }

  followEdge(): number | null {
    return this.followEdgeAt;
  }
}

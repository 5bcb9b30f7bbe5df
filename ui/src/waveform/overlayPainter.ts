// The 2D canvas over the traces: ruler with its grid, data limits and the bottom strip.
import { formatNanos, rulerStepLabel } from "../format/quantity";
import { drawingPalette, inkRgba, rgba } from "../theme/themes";
import type { Viewport } from "./viewport";

export const RULER_H = 34;
export const STRIP_H = 34;
/** The strip's view window runs from here to 36 pixels before the right border. */
export const stripLeft = (headerW: number) => Math.max(0, 148 - headerW);

export type OverlayInput = {
  width: number;
  height: number;
  dpr: number;
  vp: Viewport;
  sampleRate: number;
  total: number;
  hasData: boolean;
  hoverX: number | null;
  headerW: number;
};

/** The ruler step: 10^k ns times 1, 2 or 5, at least 80 CSS pixels apart. */
export function rulerStep(nsPerPx: number): { k: number; m: number; ns: number } {
  const want = Math.max(nsPerPx * 80, 1e-6);
  let k = Math.floor(Math.log10(want));
  for (;;) {
    for (const m of [1, 2, 5]) {
      const ns = m * 10 ** k;
      if (ns >= want) return { k, m, ns };
    }
    k++;
  }
}

export function paintOverlay(ctx: CanvasRenderingContext2D, o: OverlayInput): void {
  const p = drawingPalette();
  ctx.setTransform(o.dpr, 0, 0, o.dpr, 0, 0);
  ctx.clearRect(0, 0, o.width, o.height);
  // Ruler.
  ctx.fillStyle = p.bg1;
  ctx.fillRect(0, 0, o.width, RULER_H);
  ctx.fillStyle = p.border;
  ctx.fillRect(0, RULER_H - 1, o.width, 1);
  const plotBottom = o.height - STRIP_H;
  if (o.hasData && o.sampleRate > 0) {
    const nsPerSample = 1e9 / o.sampleRate;
    const nsPerPx = o.vp.spp * nsPerSample;
    const step = rulerStep(nsPerPx);
    const t0 = o.vp.first * nsPerSample;
    const firstTick = Math.ceil(t0 / step.ns) * step.ns;
    ctx.font = "10px Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace";
    ctx.textBaseline = "top";
    for (let t = firstTick, i = 0; i < 200; t += step.ns, i++) {
      const x = (t - t0) / nsPerPx;
      if (x > o.width) break;
      ctx.fillStyle = inkRgba(0.06);
      ctx.fillRect(Math.round(x), RULER_H, 1, plotBottom - RULER_H);
      ctx.fillStyle = p.textDim;
      ctx.fillRect(Math.round(x), RULER_H - 8, 1, 7);
      ctx.fillText(formatNanos(t, step.k), Math.round(x) + 3, 5);
    }
    ctx.fillStyle = p.textDim;
    ctx.textAlign = "right";
    ctx.fillText(rulerStepLabel(step.k, step.m), o.width - 6, 19);
    ctx.textAlign = "left";
    // Outside the data.
    const x0 = (0 - o.vp.first) / o.vp.spp;
    const x1 = (o.total - o.vp.first) / o.vp.spp;
    ctx.fillStyle = rgba(p.waveVoid, 0.6);
    if (x0 > 0) ctx.fillRect(0, RULER_H, Math.min(x0, o.width), plotBottom - RULER_H);
    if (x1 < o.width) ctx.fillRect(Math.max(x1, 0), RULER_H, o.width - Math.max(x1, 0), plotBottom - RULER_H);
  }
  // Bottom strip with the view window.
  ctx.fillStyle = p.bg1;
  ctx.fillRect(0, plotBottom, o.width, STRIP_H);
  ctx.fillStyle = p.border;
  ctx.fillRect(0, plotBottom, o.width, 1);
  const sw = stripWindow(o);
  if (sw) {
    ctx.fillStyle = rgba(p.accent, 0.55);
    ctx.fillRect(sw.x0, plotBottom + 8, Math.max(4, sw.x1 - sw.x0), STRIP_H - 16);
  }
  if (o.hoverX !== null) {
    ctx.fillStyle = inkRgba(0.35);
    ctx.fillRect(Math.round(o.hoverX), RULER_H, 1, plotBottom - RULER_H);
  }
}

/** The view window in the bottom strip, in CSS pixels. */
export function stripWindow(o: { width: number; vp: Viewport; total: number; hasData: boolean; headerW: number }) {
  if (!o.hasData || !(o.total > 0)) return null;
  const left = stripLeft(o.headerW);
  const w = Math.max(1, o.width - 36 - left);
  const a = Math.min(1, Math.max(0, o.vp.first / o.total));
  const b = Math.min(1, Math.max(0, (o.vp.first + o.width * o.vp.spp) / o.total));
  return { x0: left + a * w, x1: left + b * w, left, w };
}

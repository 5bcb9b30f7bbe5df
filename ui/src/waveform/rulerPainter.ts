// The ruler above the rows: time or sample labels and their ticks.
import { formatNanos, formatSamplesShort, rulerStepLabel } from "../format/quantity";
import { drawingPalette, inkRgba } from "../theme/themes";
import { RULER_H } from "./overlayMetrics";
import type { OverlayInput } from "./overlayInput";

/** Minor ruler step: the smallest power of ten of units (at least 1) spanning 70 pixels. */
export function minorStep(unitsPerPx: number): { exp: number; units: number } {
  let exp = 0;
  while (10 ** exp / unitsPerPx < 70 && exp < 30) exp++;
  return { exp, units: 10 ** exp };
}

export function paintRuler(ctx: CanvasRenderingContext2D, o: OverlayInput, plotBottom: number): void {
  const p = drawingPalette();
  const unitsPerSample = o.stateMode ? 1 : 1e9 / o.sampleRate;
  const upp = o.vp.spp * unitsPerSample;
  const { exp, units } = minorStep(upp);
  const t0 = o.vp.first * unitsPerSample;
  const xOf = (t: number) => (t - t0) / upp;
  const label = (t: number) => (o.stateMode ? formatSamplesShort(t) : formatNanos(t, exp));
  const startIdx = Math.max(0, Math.floor((t0 - 60 * upp) / units));
  const endIdx = Math.floor((t0 + (o.width + 60) * upp) / units);
  if (endIdx - startIdx > 2000) return;
  ctx.textBaseline = "top";
  const majors: { x: number; text: string }[] = [];
  for (let i = startIdx; i <= endIdx; i++) {
    const x = Math.round(xOf(i * units)) + 0.5;
    if (i % 10 === 0) {
      ctx.fillStyle = inkRgba(0.55);
      ctx.fillRect(x - 0.5, 4, 1, RULER_H - 4);
      ctx.fillStyle = inkRgba(0.1);
      ctx.fillRect(x - 0.5, RULER_H, 1, plotBottom - RULER_H);
      majors.push({ x, text: label(i * units) });
    } else {
      ctx.fillStyle = inkRgba(0.22);
      ctx.fillRect(x - 0.5, RULER_H - 14, 1, 14);
      ctx.fillStyle = inkRgba(0.035);
      ctx.fillRect(x - 0.5, RULER_H, 1, plotBottom - RULER_H);
      ctx.font = "10px 'Segoe UI', 'DejaVu Sans', sans-serif";
      ctx.fillStyle = p.textDim;
      ctx.textAlign = "center";
      const j = i % 10;
      ctx.fillText(o.stateMode ? "+" + formatSamplesShort(j * units) : rulerStepLabel(exp, j), x, 17);
      ctx.textAlign = "left";
    }
    if (units / upp > 100) {
      ctx.fillStyle = inkRgba(0.16);
      for (let s = 1; s < 10; s++) {
        const sx = Math.round(xOf(i * units + (s * units) / 10));
        const h = s === 5 ? 8 : 4;
        ctx.fillRect(sx, RULER_H - h, 1, h);
      }
    }
  }
  ctx.font = "bold 11px 'Segoe UI', 'DejaVu Sans', sans-serif";
  ctx.fillStyle = p.textHi;
  // The last major tick before the left edge keeps its label at x 4, fading as the next one comes.
  const lastBefore = Math.floor(t0 / (units * 10)) * units * 10;
  let sticky: string | null = null;
  if (lastBefore >= 0 && xOf(lastBefore) + 4.5 < 0) {
    sticky = label(lastBefore);
    const next = majors.find((m) => m.x > 0);
    const free = next ? next.x + 4.5 - (4 + ctx.measureText(sticky).width) : 60;
    ctx.globalAlpha = Math.min(1, Math.max(0, free / 60)) ** 3;
    ctx.fillText(sticky, 4, 3);
    ctx.globalAlpha = 1;
  }
  for (const m of majors) if (m.x + 4.5 >= 0) ctx.fillText(m.text, m.x + 4.5, 3);
}

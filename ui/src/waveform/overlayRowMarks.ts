// Row layers of the overlay beyond traces and items: generation-row marks, the glow
// under the selected item and the hex ranges, and the compact row labels.
import { drawingPalette, rgba, shadeRgba } from "../theme/themes";
import type { Viewport } from "../viewmodel/viewport";

export type MarkRow = { top: number; sigH: number };

/** Generation rows: a strip along the left border and a line at the generation's end. */
export function paintGenerationMarks(ctx: CanvasRenderingContext2D, rows: MarkRow[], genRows: boolean[], genEnd: number, vp: Viewport, width: number) {
  const warn = drawingPalette().warn;
  const endX = Math.round((genEnd - vp.first) / vp.spp);
  rows.forEach((r, i) => {
    if (!genRows[i]) return;
    ctx.fillStyle = rgba(warn, 0.8);
    ctx.fillRect(0, r.top, 3, r.sigH);
    if (genEnd > 0 && endX >= 0 && endX <= width) {
      ctx.fillStyle = warn;
      ctx.fillRect(endX - 1, r.top, 2, r.sigH);
    }
  });
}

/** The selected item's glow: rises over 200 ms after selection, falls over 350 ms after. */
export function selectionAlpha(sinceMs: number, selected: boolean): number {
  if (selected) {
    const t = Math.min(1, Math.max(0, sinceMs / 200));
    return 1 - (1 - t) ** 2;
  }
  const t = Math.min(1, Math.max(0, sinceMs / 350));
  return (1 - t) ** 2;
}

/** `channel`: the row's channel, so a banded paint takes the span with its row. */
export type GlowSpan = { row: MarkRow; start: number; end: number; alpha: number; channel?: number };

/** A 3-pixel line with round caps 3 pixels below the item box, at least 3 pixels long. */
export function paintGlow(ctx: CanvasRenderingContext2D, spans: GlowSpan[], vp: Viewport, width: number) {
  ctx.save();
  ctx.lineWidth = 3;
  ctx.lineCap = "round";
  ctx.shadowBlur = 6;
  for (const s of spans) {
    if (!(s.alpha > 0)) continue;
    let x0 = (s.start - vp.first) / vp.spp;
    let x1 = (s.end - vp.first) / vp.spp;
    if (x1 < -5 || x0 > width + 5) continue;
    x0 = Math.max(-5, x0);
    x1 = Math.min(width + 5, x1);
    if (x1 - x0 < 3) {
      const c = (x0 + x1) / 2;
      x0 = c - 1.5;
      x1 = c + 1.5;
    }
    const boxH = Math.min(20, s.row.sigH - 12);
    const y = s.row.top + s.row.sigH / 2 + boxH / 2 + 3;
    ctx.strokeStyle = `rgba(226, 240, 255, ${s.alpha})`;
    ctx.shadowColor = `rgba(120, 190, 255, ${0.8 * s.alpha})`;
    ctx.beginPath();
    ctx.moveTo(x0, y);
    ctx.lineTo(x1, y);
    ctx.stroke();
  }
  ctx.restore();
}

export type CompactLabel = { text: string; color: string; generation: boolean; edited: boolean };

const LABEL_FONT = "10px Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace";

/** The chip width of a compact label: label width + 24, + 16 with the pencil icon. */
export const chipWidth = (textW: number, edited: boolean) => textW + 24 + (edited ? 16 : 0);

/** Compact labels in the plot while the header column is collapsed. */
export function paintCompactLabels(ctx: CanvasRenderingContext2D, rows: MarkRow[], labels: CompactLabel[]) {
  const p = drawingPalette();
  ctx.save();
  ctx.font = LABEL_FONT;
  ctx.textBaseline = "middle";
  ctx.textAlign = "left";
  rows.forEach((r, i) => {
    const l = labels[i];
    if (!l) return;
    const text = l.generation ? l.text + " out" : l.text;
    const w = chipWidth(ctx.measureText(text).width, l.edited);
    const y = r.top + 3;
    ctx.fillStyle = shadeRgba(0.6);
    ctx.beginPath();
    ctx.roundRect(4, y, w, 16, 4);
    ctx.fill();
    ctx.fillStyle = l.color;
    ctx.beginPath();
    ctx.roundRect(8, y + 3, 10, 10, 2.5);
    ctx.fill();
    let x = 22;
    if (l.edited) {
      paintPencil(ctx, x, y + 2.5, p.textDim);
      x += 16;
    }
    ctx.fillStyle = l.generation ? p.warn : p.textDim;
    ctx.fillText(text, x, y + 8);
  });
  ctx.restore();
}

/** An 11-pixel pencil. */
function paintPencil(ctx: CanvasRenderingContext2D, x: number, y: number, color: string) {
  ctx.save();
  ctx.strokeStyle = color;
  ctx.lineWidth = 1.3;
  ctx.beginPath();
  ctx.moveTo(x + 1, y + 10);
  ctx.lineTo(x + 2, y + 7);
  ctx.lineTo(x + 8, y + 1);
  ctx.lineTo(x + 10, y + 3);
  ctx.lineTo(x + 4, y + 9);
  ctx.closePath();
  ctx.stroke();
  ctx.restore();
}

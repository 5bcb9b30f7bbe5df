// The 2D canvas over the traces: grid, data limits, selected rows, sample dots
// and the hover line, with the ruler and the bottom strip from their painters.
import { drawingPalette, glowRgba, hexRgb, inkRgba, rgba } from "../theme/themes";
import { paintCompactLabels, paintGenerationMarks, paintGlow } from "./overlayRowMarks";
import type { OverlayInput } from "./overlayInput";
import { paintItems } from "./itemPainter";
import { paintMeasures } from "./measurePainter";
import { paintMarkers, type AnnotationFrame } from "./overlayAnnotations";
import { bandPasses, clipPass, type BandRows } from "./overlayBands";
import { RULER_H, STRIP_H } from "./overlayMetrics";
import { paintRuler } from "./rulerPainter";
import { paintStrip } from "./stripPainter";

export type { OverlayInput, RowGeom } from "./overlayInput";

function lighten(hex: string, f: number): string {
  const [r, g, b] = hexRgb(hex);
  return `rgb(${Math.round(r + (255 - r) * f)}, ${Math.round(g + (255 - g) * f)}, ${Math.round(b + (255 - b) * f)})`;
}

function paintSampleDots(ctx: CanvasRenderingContext2D, o: OverlayInput): void {
  const tile = o.tile;
  if (!tile || !o.rows || 1 / o.vp.spp < 8) return;
  const plotTop = RULER_H;
  const plotBottom = o.height - (o.bottomH ?? STRIP_H);
  const s0 = Math.max(0, Math.ceil(o.vp.first - 0.5));
  const s1 = Math.min(o.total - 1, Math.floor(o.vp.first + o.width * o.vp.spp));
  for (const r of o.rows) {
    const tr = tile.req.channels.indexOf(r.channel);
    if (tr < 0) continue;
    const pad = r.sigH * 0.07 + 1;
    ctx.fillStyle = lighten(r.color, 0.55);
    for (let s = s0; s <= s1; s++) {
      const col = Math.floor((s + 0.5 - tile.req.first) / tile.req.spp);
      if (col < 0 || col >= tile.req.width) continue;
      const i = (tr * tile.req.width + col) * 4;
      const f = tile.data[i];
      if ((f & 1) === 0 || (f & 2) !== 0) continue;
      const pos = col + tile.data[i + 2] / 255;
      const pastEdge = tile.data[i + 1] > 0 && (s + 0.5 - tile.req.first) / tile.req.spp >= pos;
      const level = pastEdge ? (f >> 3) & 1 : (f >> 2) & 1;
      const x = (s + 0.5 - o.vp.first) / o.vp.spp;
      const y = level ? r.top + pad : r.top + r.sigH - pad;
      if (y < plotTop + 2 || y > plotBottom - 2) continue;
      ctx.beginPath();
      ctx.arc(x, y, 2.2, 0, Math.PI * 2);
      ctx.fill();
    }
  }
}

export function paintOverlay(ctx: CanvasRenderingContext2D, o: OverlayInput): void {
  if (o.width < 10) return;
  const p = drawingPalette();
  ctx.setTransform(o.dpr, 0, 0, o.dpr, 0, 0);
  ctx.clearRect(0, 0, o.width, o.height);
  const plotBottom = o.height - (o.bottomH ?? STRIP_H);
  ctx.fillStyle = p.bg1;
  ctx.fillRect(0, 0, o.width, RULER_H);
  ctx.fillStyle = p.border;
  ctx.fillRect(0, RULER_H - 1, o.width, 1);
  const annot: AnnotationFrame | null = o.annotations
    ? { ...o.annotations, width: o.width, plotTop: RULER_H, plotBottom, vp: o.vp, sampleRate: o.sampleRate, stateMode: !!o.stateMode }
    : null;
  // Row layers, band by band, so that carried rows and the pinned band never show through each other.
  const bands = rowBands(o, plotBottom);
  const passes = bandPasses(bands);
  const banded = (paint: (keep: (i: number) => boolean) => void) => {
    for (const pass of passes) {
      ctx.save();
      clipPass(ctx, pass, o.width, bands.carried);
      paint(pass.keep);
      ctx.restore();
    }
  };
  banded((keep) => paintRowLayers(ctx, o, annot, keep));
  if (o.hasData && (o.stateMode || o.sampleRate > 0)) {
    paintRuler(ctx, o, plotBottom);
    // Data limits: dashed lines at sample 0 and at the total.
    ctx.strokeStyle = rgba(p.errHi, 0.35);
    ctx.setLineDash([4, 4]);
    ctx.lineWidth = 1;
    for (const s of [0, o.total]) {
      const x = Math.round((s - o.vp.first) / o.vp.spp) + 0.5;
      if (x < 0 || x > o.width) continue;
      ctx.beginPath();
      ctx.moveTo(x, RULER_H);
      ctx.lineTo(x, plotBottom);
      ctx.stroke();
    }
    ctx.setLineDash([]);
  }
  if (o.zoomSelection) paintVeil(ctx, o, o.zoomSelection, plotBottom);
  if (o.hoverX !== null) {
    ctx.fillStyle = o.zoomSelection ? glowRgba(0.7) : inkRgba(0.18);
    ctx.fillRect(Math.round(o.hoverX), RULER_H, 1, plotBottom - RULER_H);
  }
  ctx.fillStyle = inkRgba(0.35);
  if (o.pinnedBottom) ctx.fillRect(0, Math.round(o.pinnedBottom) - 1, o.width, 1);
  if (o.outputsTop !== null && o.outputsTop !== undefined && o.outputsTop > (o.pinnedBottom ?? RULER_H) && o.outputsTop < plotBottom)
    ctx.fillRect(0, Math.round(o.outputsTop), o.width, 1);
  if (annot) {
    banded((keep) => paintMeasures(ctx, keptAnnotations(o, annot, keep)));
    paintMarkers(ctx, annot);
  }
  paintStrip(ctx, o, plotBottom);
}

/** The bands of the rows area and the carried rows' screen rectangles. */
function rowBands(o: OverlayInput, plotBottom: number): BandRows {
  const carried = (o.lifted ?? []).flatMap((i) => {
    const r = o.rows?.[i];
    return r ? [{ index: i, top: r.top, h: r.h ?? r.sigH }] : [];
  });
  return { plotTop: RULER_H, plotBottom, pinnedBottom: o.pinnedBottom ?? null, pinnedCount: o.pinnedCount ?? 0, carried };
}

/** The annotation frame with only the kept rows' channels. */
function keptAnnotations(o: OverlayInput, annot: AnnotationFrame, keep: (i: number) => boolean): AnnotationFrame {
  const channels = new Set((o.rows ?? []).flatMap((r, i) => (keep(i) ? [r.channel] : [])));
  return { ...annot, rows: annot.rows.filter((r) => channels.has(r.channel)) };
}

/** Generation marks, selection shading, sample dots, curves, items, glows and compact labels of the kept rows. */
function paintRowLayers(ctx: CanvasRenderingContext2D, o: OverlayInput, annot: AnnotationFrame | null, keep: (i: number) => boolean): void {
  const idx = (o.rows ?? []).map((_, i) => i).filter(keep);
  const rows = o.rows ? idx.map((i) => o.rows![i]) : undefined;
  if (o.genRows && rows)
    paintGenerationMarks(
      ctx,
      rows,
      idx.map((i) => o.genRows![i]),
      o.genEnd ?? 0,
      o.vp,
      o.width,
    );
  for (const i of o.selected ?? []) {
    const r = o.rows?.[i];
    if (!r || !keep(i)) continue;
    ctx.fillStyle = glowRgba(0.07);
    ctx.fillRect(0, r.top, o.width, r.sigH);
    ctx.fillStyle = glowRgba(0.35);
    ctx.fillRect(0, r.top, o.width, 1);
    ctx.fillRect(0, r.top + r.sigH - 1, o.width, 1);
  }
  paintSampleDots(ctx, { ...o, rows });
  o.curves?.(ctx, keep);
  o.overlayEdit?.(ctx, keep);
  const kept = annot && keptAnnotations(o, annot, keep);
  if (kept) paintItems(ctx, kept);
  const channels = new Set(rows?.map((r) => r.channel));
  const glow = o.glow?.filter((g) => g.channel === undefined || channels.has(g.channel));
  if (glow?.length) paintGlow(ctx, glow, o.vp, o.width);
  if (o.rowLabels && rows)
    paintCompactLabels(
      ctx,
      rows,
      idx.map((i) => o.rowLabels![i]),
    );
}

function paintVeil(ctx: CanvasRenderingContext2D, o: OverlayInput, sel: { start: number | null; hover: number | null }, plotBottom: number) {
  const p = drawingPalette();
  const h = plotBottom - RULER_H;
  ctx.fillStyle = rgba(p.bgVoid, 0.55);
  if (sel.start === null || sel.hover === null) {
    ctx.fillRect(0, RULER_H, o.width, h);
  } else {
    const a = (Math.min(sel.start, sel.hover) - o.vp.first) / o.vp.spp;
    const b = (Math.max(sel.start, sel.hover) - o.vp.first) / o.vp.spp;
    ctx.fillRect(0, RULER_H, Math.max(0, a), h);
    ctx.fillRect(b, RULER_H, Math.max(0, o.width - b), h);
    ctx.fillStyle = glowRgba(0.1);
    ctx.fillRect(a, RULER_H, b - a, h);
    ctx.fillStyle = glowRgba(0.8);
    ctx.fillRect(Math.round(a), RULER_H, 1, h);
    ctx.fillRect(Math.round(b), RULER_H, 1, h);
  }
  const text = sel.start === null ? "Selection: click the start of the range (Esc to cancel)" : "Selection: click the end of the range";
  ctx.font = "11px 'Segoe UI', 'DejaVu Sans', sans-serif";
  const w = ctx.measureText(text).width + 16;
  ctx.fillStyle = rgba(p.bg1, 0.9);
  ctx.fillRect((o.width - w) / 2, RULER_H + 8, w, 20);
  ctx.fillStyle = p.accentText;
  ctx.textBaseline = "middle";
  ctx.textAlign = "center";
  ctx.fillText(text, o.width / 2, RULER_H + 18);
  ctx.textAlign = "left";
  ctx.textBaseline = "top";
}

// The 2D canvas over the traces: ruler and grid, data limits, selected rows,
// sample dots, the hover line and the bottom strip.
import { formatNanos, formatSamplesShort, rulerStepLabel } from "../format/quantity";
import { drawingPalette, glowRgba, hexRgb, inkRgba, rgba } from "../theme/themes";
import type { Tile } from "../session/workspaceConnection";
import type { Viewport } from "./viewport";
import { paintCompactLabels, paintGenerationMarks, paintGlow, type CompactLabel, type GlowSpan } from "./overlayRowMarks";
import { paintItems } from "./itemPainter";
import { paintMeasures } from "./measurePainter";
import { paintMarkers, type AnnotationFrame } from "./overlayAnnotations";
import { bandPasses, clipPass, type BandRows } from "./overlayBands";

export const RULER_H = 34;
export const STRIP_H = 34;
/** The strip's view window runs from here to 36 pixels before the right border. */
export const stripLeft = (headerW: number) => Math.max(0, 148 - headerW);

/** `h`: the whole row with its lanes (the signal band when absent). */
export type RowGeom = { top: number; sigH: number; h?: number; color: string; channel: number };

export type OverlayInput = {
  width: number;
  height: number;
  dpr: number;
  vp: Viewport;
  sampleRate: number;
  stateMode?: boolean;
  total: number;
  hasData: boolean;
  hoverX: number | null;
  headerW: number;
  rows?: RowGeom[];
  selected?: number[];
  tile?: Tile | null;
  zoomSelection?: { start: number | null; hover: number | null } | null;
  /** Paints the curve tracks of the kept rows (row layer, clipped to the rows). */
  curves?: (ctx: CanvasRenderingContext2D, keep: (row: number) => boolean) => void;
  /** Paints the overlay editor's drawing over the traces (row layer). */
  overlayEdit?: (ctx: CanvasRenderingContext2D, keep: (row: number) => boolean) => void;
  /** Height of the bottom strip: 40 with the miniview, else 34. */
  bottomH?: number;
  /** The miniview image and the view window's vertical extent in it; null: the plain strip. */
  miniview?: { image: CanvasImageSource; y: number; h: number; grip: "left" | "right" | null } | null;
  /** Per row of `rows`: a generation row; `genEnd` is the generation's sample count. */
  genRows?: boolean[];
  genEnd?: number;
  /** The selected item and the hex ranges, each with its glow alpha. */
  glow?: GlowSpan[];
  /** The pinned band's bottom edge and the top of the first generation row in the scrolling area, when shown. */
  pinnedBottom?: number | null;
  outputsTop?: number | null;
  /** Rows in the pinned band, and the rows carried by a drag (indexes into `rows`), drawn over the others. */
  pinnedCount?: number;
  lifted?: number[];
  /** Short labels per row of `rows` while the header column is collapsed, else null. */
  rowLabels?: CompactLabel[] | null;
  /** Decoded items, measures and markers; absent: none. */
  annotations?: Omit<AnnotationFrame, "width" | "plotTop" | "plotBottom" | "vp" | "sampleRate" | "stateMode">;
};

/** Minor ruler step: the smallest power of ten of units (at least 1) spanning 70 pixels. */
export function minorStep(unitsPerPx: number): { exp: number; units: number } {
  let exp = 0;
  while (10 ** exp / unitsPerPx < 70 && exp < 30) exp++;
  return { exp, units: 10 ** exp };
}

function lighten(hex: string, f: number): string {
  const [r, g, b] = hexRgb(hex);
  return `rgb(${Math.round(r + (255 - r) * f)}, ${Math.round(g + (255 - g) * f)}, ${Math.round(b + (255 - b) * f)})`;
}

function paintRuler(ctx: CanvasRenderingContext2D, o: OverlayInput, plotBottom: number): void {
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
  if (o.genRows && rows) paintGenerationMarks(ctx, rows, idx.map((i) => o.genRows![i]), o.genEnd ?? 0, o.vp, o.width);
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
  if (o.rowLabels && rows) paintCompactLabels(ctx, rows, idx.map((i) => o.rowLabels![i]));
}

function paintStrip(ctx: CanvasRenderingContext2D, o: OverlayInput, plotBottom: number): void {
  const p = drawingPalette();
  const h = o.bottomH ?? STRIP_H;
  ctx.fillStyle = p.bg1;
  ctx.fillRect(0, plotBottom, o.width, h);
  ctx.fillStyle = p.border;
  ctx.fillRect(0, plotBottom, o.width, 1);
  const sw = stripWindow(o);
  if (!sw) return;
  const mv = o.miniview;
  if (!mv) {
    // An 8-pixel track and a thumb of at least 20 pixels kept inside it.
    ctx.fillStyle = inkRgba(0.07);
    ctx.beginPath();
    ctx.roundRect(sw.left, plotBottom + (h - 8) / 2, sw.w, 8, 4);
    ctx.fill();
    const tw = Math.min(sw.w, Math.max(20, sw.x1 - sw.x0));
    const tx = Math.min(sw.left + sw.w - tw, Math.max(sw.left, sw.x0));
    ctx.fillStyle = inkRgba(0.3);
    ctx.beginPath();
    ctx.roundRect(tx, plotBottom + (h - 8) / 2, tw, 8, 4);
    ctx.fill();
    return;
  }
  ctx.drawImage(mv.image, sw.left, plotBottom, sw.w, h);
  ctx.fillStyle = p.border;
  ctx.fillRect(sw.left, plotBottom, sw.w, 1);
  for (const m of o.annotations?.markers ?? []) {
    const x = Math.round(sw.left + (m.sample / o.total) * sw.w) + 0.5;
    ctx.fillStyle = m.trigger ? p.trigger : p.marker;
    ctx.fillRect(x - 0.5, plotBottom + 1, 1, h - 1);
  }
  const ww = Math.max(3, sw.x1 - sw.x0);
  ctx.fillStyle = inkRgba(0.14);
  ctx.fillRect(sw.x0, plotBottom + mv.y, ww, mv.h);
  ctx.strokeStyle = inkRgba(0.55);
  ctx.lineWidth = 1;
  ctx.strokeRect(sw.x0 + 0.5, plotBottom + mv.y + 0.5, ww - 1, mv.h - 1);
  const gh = Math.min(16, Math.max(6, mv.h - 8));
  for (const [side, x] of [["left", sw.x0], ["right", sw.x0 + ww]] as const) {
    const hot = mv.grip === side;
    const gw = hot ? 6 : 4;
    ctx.fillStyle = inkRgba(hot ? 0.95 : 0.75);
    ctx.fillRect(x - gw / 2, plotBottom + mv.y + (mv.h - gh) / 2, gw, gh);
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

/** Strip handles: "right" or "left" near the window's edges. */
export function stripHandleAt(x: number, left: number, right: number): "left" | "right" | null {
  const reach = right - left >= 16 ? 4 : 0;
  if (x >= right - reach && x <= right + 6) return "right";
  if (x >= left - 6 && x <= left + reach) return "left";
  return null;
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

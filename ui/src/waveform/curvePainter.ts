// Drawing a curve track on the overlay from its curve tiles: lines from column
// to column, min-max envelopes, out-of-range marks, the drift of a stale tile
// and the hover read-out point.
import type { CurveTile } from "../stores/curveTile";
import { curveY, toScale, type CurveScale } from "./curveScale";

/** Screen columns of a tile: x of the left border, width, and first/last/min/max (min NaN: empty). */
export type ScreenColumns = { x: Float64Array; w: Float64Array; v: Float64Array; n: number; before: [number, number] | null; after: [number, number] | null };

/** The tile's columns in screen pixels, merging those that fall on one pixel. */
export function screenColumns(t: CurveTile, vp: { first: number; spp: number }): ScreenColumns {
  const colW = t.spp / vp.spp;
  const x0 = (t.first - vp.first) / vp.spp;
  const x = new Float64Array(t.width);
  const w = new Float64Array(t.width);
  const v = new Float64Array(t.width * 4);
  let n = 0;
  for (let i = 0; i < t.width; i++) {
    const first = t.cols[i * 4];
    const last = t.cols[i * 4 + 1];
    const lo = t.cols[i * 4 + 2];
    const hi = t.cols[i * 4 + 3];
    const cx = x0 + i * colW;
    const px = colW < 1 ? Math.floor(cx) : cx;
    if (colW < 1 && n > 0 && Math.floor(x[n - 1]) === px) {
      // Same pixel: first of the first, last of the last, smallest and largest of all.
      if (Number.isNaN(lo)) continue;
      const k = (n - 1) * 4;
      if (Number.isNaN(v[k + 2])) {
        v.set([first, last, lo, hi], k);
      } else {
        v[k + 1] = last;
        v[k + 2] = Math.min(v[k + 2], lo);
        v[k + 3] = Math.max(v[k + 3], hi);
      }
      continue;
    }
    x[n] = px;
    w[n] = Math.max(colW, colW < 1 ? 1 : colW);
    v.set([first, last, lo, hi], n * 4);
    n++;
  }
  const edge = (c: number, val: number): [number, number] | null => (Number.isNaN(c) || Number.isNaN(val) ? null : [x0 + c * colW, val]);
  return { x, w, v, n, before: edge(t.edges[0], t.edges[1]), after: edge(t.edges[2], t.edges[3]) };
}

/** How far a tile is from the view: 0 when it matches, up to 1. */
export function driftOf(t: CurveTile | null, vp: { first: number; spp: number }, plotW: number): number {
  if (!t) return 1;
  const colW = t.spp / vp.spp;
  const off = (t.first - vp.first) / vp.spp;
  return Math.min(1, Math.abs(Math.log2(colW)) + Math.abs(off) / Math.max(1, plotW));
}

/** The drawn drift moving towards the target; snaps when within 0.005. */
export function stepDrift(drawn: number, target: number, elapsedMs: number): number {
  const next = drawn + (target - drawn) * (1 - 0.02 ** Math.min(1, elapsedMs / 220));
  return Math.abs(next - target) < 0.005 ? target : next;
}

export type CurveBand = { top: number; sigH: number; width: number; color: string };

/**
 * Paints one tile's columns between x limits (screen pixels; the overview fills
 * what the detail tile leaves). `marks` draws the out-of-range marks.
 */
export function paintCurveColumns(
  ctx: CanvasRenderingContext2D,
  cols: ScreenColumns,
  s: CurveScale,
  band: CurveBand,
  alpha: number,
  marks: boolean,
  from = -Infinity,
  to = Infinity,
): void {
  if (alpha <= 0 || !(s.hi > s.lo)) return;
  const yTop = band.top + 3;
  const yBot = band.top + band.sigH - 3;
  const y = (v: number) => curveY(s, toScale(s, v), band.top, band.sigH);
  const clampY = (v: number) => Math.min(yBot, Math.max(yTop, v));
  const minX = -band.width;
  const maxX = 2 * band.width;
  const above: [number, number][] = [];
  const below: [number, number][] = [];
  ctx.save();
  ctx.fillStyle = band.color;
  ctx.strokeStyle = band.color;
  ctx.lineWidth = 1;
  // Envelope.
  ctx.globalAlpha = alpha;
  let poly: [number, number, number][] = [];
  const flushPoly = () => {
    if (!poly.length) return;
    ctx.beginPath();
    if (poly.length === 1) ctx.rect(poly[0][0], poly[0][1], 1, Math.max(1, poly[0][2] - poly[0][1]));
    else {
      ctx.moveTo(poly[0][0], poly[0][1]);
      for (const p of poly) ctx.lineTo(p[0] + 1, p[1]);
      for (let i = poly.length - 1; i >= 0; i--) ctx.lineTo(poly[i][0] + (i === poly.length - 1 ? 1 : 0), poly[i][2]);
      ctx.closePath();
    }
    ctx.fill();
    poly = [];
  };
  for (let i = 0; i < cols.n; i++) {
    const cx = cols.x[i];
    const cw = cols.w[i];
    const lo = cols.v[i * 4 + 2];
    const hi = cols.v[i * 4 + 3];
    if (cx + cw < from || cx > to || Number.isNaN(lo) || Number.isNaN(toScale(s, hi))) {
      flushPoly();
      continue;
    }
    const yHi = y(hi);
    const yLo = Number.isNaN(toScale(s, lo)) ? yBot : y(lo);
    if (marks) {
      if (yHi < yTop) above.push([cx, cx + Math.max(1, cw)]);
      if (yLo > yBot) below.push([cx, cx + Math.max(1, cw)]);
    }
    const a = clampY(yHi);
    const b = clampY(yLo);
    if (cw >= 3) {
      flushPoly();
      const bw = Math.max(3, cw);
      const h = Math.max(3, b - a);
      ctx.fillRect(cx, Math.min(a, yBot - 3), bw, h);
    } else poly.push([cx, a, b]);
  }
  flushPoly();
  // Line through the columns: the previous column's last value to this column's first.
  ctx.globalAlpha = alpha * 0.6;
  ctx.beginPath();
  let pen = false;
  const lineTo = (px: number, v: number) => {
    const sv = toScale(s, v);
    if (Number.isNaN(sv)) {
      pen = false;
      return;
    }
    const py = curveY(s, sv, band.top, band.sigH);
    const cx = Math.min(maxX, Math.max(minX, px));
    if (pen) ctx.lineTo(cx, py);
    else ctx.moveTo(cx, py);
    pen = true;
  };
  if (cols.before) lineTo(cols.before[0] + 0.5, cols.before[1]);
  for (let i = 0; i < cols.n; i++) {
    const lo = cols.v[i * 4 + 2];
    if (Number.isNaN(lo)) continue;
    const cx = cols.x[i];
    if (cx + cols.w[i] < from || cx > to) {
      pen = false;
      continue;
    }
    lineTo(cx + 0.5, cols.v[i * 4]);
    lineTo(cx + 0.5 + Math.max(0, cols.w[i] - 1), cols.v[i * 4 + 1]);
  }
  if (cols.after && pen) lineTo(cols.after[0] + 0.5, cols.after[1]);
  ctx.stroke();
  if (marks && (above.length || below.length)) {
    ctx.globalAlpha = alpha * 0.85;
    ctx.setLineDash([2, 3]);
    for (const [list, yy] of [
      [above, yTop - 1.5],
      [below, yBot + 1.5],
    ] as const) {
      ctx.beginPath();
      for (const [a, b] of list) {
        ctx.moveTo(a, yy);
        ctx.lineTo(b, yy);
      }
      ctx.stroke();
    }
    ctx.setLineDash([]);
  }
  ctx.restore();
}

/** The hover point: the nearest column within 6 pixels holding exactly one value between two empty columns. */
export function hoverPoint(cols: ScreenColumns, x: number): { x: number; value: number } | null {
  let best: { x: number; value: number; d: number } | null = null;
  for (let i = 0; i < cols.n; i++) {
    const lo = cols.v[i * 4 + 2];
    const hi = cols.v[i * 4 + 3];
    if (Number.isNaN(lo) || lo !== hi) continue;
    const emptyBefore = i === 0 || Number.isNaN(cols.v[(i - 1) * 4 + 2]);
    const emptyAfter = i === cols.n - 1 || Number.isNaN(cols.v[(i + 1) * 4 + 2]);
    if (!emptyBefore || !emptyAfter) continue;
    const cx = cols.x[i] + Math.min(cols.w[i], 1) / 2;
    const d = Math.abs(cx - x);
    if (d <= 6 && (!best || d < best.d)) best = { x: cx, value: lo, d };
  }
  return best ? { x: best.x, value: best.value } : null;
}

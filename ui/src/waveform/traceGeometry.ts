// The traces as a list of flat rectangles in device pixels: row backgrounds,
// level lines, edges, fills and separators. The GPU then only fills them with a
// trivial shader; a per-pixel shader that searched rows and merged tile columns
// cost 150–200 ms a frame on software rasterisers.

export type Rgb = [number, number, number];

export type TraceColours = { void: Rgb; row: Rgb; rowAlt: Rgb; warn: Rgb; sep: Rgb };

export type TraceRows = {
  /** Per row: top, signal height, total height, tile row (device pixels; content coordinates). */
  layout: Float32Array;
  /** Per row: red, green, blue (0–255) and style (0 dashed, 128 provisional, 255 plain). */
  colours: Uint8Array;
  rows: number;
  pinnedCount: number;
  liftFrom: number;
  liftCount: number;
  /** Height of the pinned band on screen (device pixels): rows below it never show there. */
  pinnedH?: number;
};

export type TraceView = {
  width: number;
  height: number;
  dpr: number;
  yOffset: number;
  /** The tile's cells (4 bytes a column, one tile row after the other), or null for backgrounds only. */
  cells: Uint8Array | null;
  cols: number;
  colOff: number;
  colScale: number;
  filled: boolean;
  ink: number;
};

/** Fragment styles the shader understands. */
export const STYLE_SOLID = 0;
export const STYLE_DASH_H = 1;
export const STYLE_DASH_V = 2;
export const STYLE_PROVISIONAL = 3;
export const STYLE_PROVISIONAL_DIM = 4;

const MERGE_MAX = 8;
/** Floats per vertex: x, y, r, g, b, a, style, aux. */
export const VERTEX_FLOATS = 8;

/** A growable vertex list; six vertices a rectangle. */
export class RectList {
  data = new Float32Array(6 * VERTEX_FLOATS * 1024);
  count = 0;

  reset(): void {
    this.count = 0;
  }

  push(x0: number, y0: number, x1: number, y1: number, r: number, g: number, b: number, a: number, style: number, aux: number): void {
    if (x1 <= x0 || y1 <= y0 || a <= 0) return;
    const need = (this.count + 1) * 6 * VERTEX_FLOATS;
    if (need > this.data.length) {
      const next = new Float32Array(this.data.length * 2);
      next.set(this.data);
      this.data = next;
    }
    const d = this.data;
    let o = this.count * 6 * VERTEX_FLOATS;
    const corner = (x: number, y: number) => {
      d[o] = x;
      d[o + 1] = y;
      d[o + 2] = r;
      d[o + 3] = g;
      d[o + 4] = b;
      d[o + 5] = a;
      d[o + 6] = style;
      d[o + 7] = aux;
      o += VERTEX_FLOATS;
    };
    corner(x0, y0);
    corner(x1, y0);
    corner(x0, y1);
    corner(x0, y1);
    corner(x1, y0);
    corner(x1, y1);
    this.count++;
  }
}

/** Screen pixel rows whose content position (row centre + offset) lies in [a, b). */
function spanRows(a: number, b: number, yOff: number): [number, number] {
  return [Math.ceil(a - 0.5 - yOff), Math.ceil(b - 0.5 - yOff)];
}

/** Screen pixel rows whose content pixel centre (floor(y) + 0.5) lies in [a, b). */
function pixelRows(a: number, b: number, yOff: number): [number, number] {
  const m0 = Math.ceil(a - 0.5);
  const m1 = Math.ceil(b - 0.5);
  return [Math.ceil(m0 - 0.5 - yOff), Math.ceil(m1 - 0.5 - yOff)];
}

/** The order rows are painted in: later rows cover earlier ones where they overlap. */
export function paintOrder(r: Pick<TraceRows, "rows" | "pinnedCount" | "liftFrom" | "liftCount">): number[] {
  const n = r.rows;
  const pinned = Math.min(r.pinnedCount, n);
  const lifted = new Set<number>();
  for (let i = 0; i < r.liftCount; i++) if (r.liftFrom + i < n) lifted.add(r.liftFrom + i);
  const scrolling: number[] = [];
  for (let i = pinned; i < n; i++) if (!lifted.has(i)) scrolling.push(i);
  const pinnedRows: number[] = [];
  for (let i = 0; i < pinned; i++) if (!lifted.has(i)) pinnedRows.push(i);
  const liftedRows = [...lifted];
  // Pinned rows win over carried rows from the scrolling area, carried pinned rows over everything.
  return r.liftFrom >= pinned ? [...scrolling, ...liftedRows, ...pinnedRows] : [...scrolling, ...pinnedRows, ...liftedRows];
}

type Column = { kind: 0 | 1 | 2; level: number; replay: boolean; extraH: boolean; fill: boolean };

/** What one device column of one row shows: nothing (0), a level line (1) or an edge across the band (2). */
function column(cells: Uint8Array, cols: number, tileRow: number, x: number, v: TraceView, dashed: boolean, out: Column): void {
  out.kind = 0;
  const fcol = v.colOff + (x / v.dpr) * v.colScale;
  if (tileRow < 0 || fcol < 0 || fcol >= cols) return;
  let c0: number;
  let c1: number;
  if (v.colScale >= 1) {
    c0 = Math.min(Math.ceil(Math.max(fcol - v.colScale * 0.5, 0)), cols - 1);
    c1 = Math.max(Math.ceil(Math.min(fcol + v.colScale * 0.5, cols)) - 1, c0);
  } else {
    c0 = Math.floor(fcol);
    c1 = c0;
  }
  const span = c1 - c0 + 1;
  const stride = Math.max(1, Math.floor((span + MERGE_MAX) / MERGE_MAX));
  let any = false;
  let startLv = 0;
  let endLv = 0;
  let dense = false;
  let replay = false;
  let pos = -1;
  let sum = 0;
  const base = tileRow * cols;
  for (let k = 0; k < MERGE_MAX; k++) {
    const c = c0 + k * stride;
    if (c > c1) break;
    const i = (base + c) * 4;
    const f = cells[i];
    if ((f & 1) === 0) continue;
    if (!any) {
      startLv = (f >> 2) & 1;
      replay = ((f >> 4) & 1) === 1;
      any = true;
    }
    endLv = (f >> 3) & 1;
    if ((f & 2) !== 0) dense = true;
    if (pos < 0 && cells[i + 1] > 0) pos = c + cells[i + 2] / 255;
    sum += cells[i + 1];
  }
  if (!any) return;
  sum *= stride;
  out.replay = replay;
  out.extraH = false;
  if (dense || sum >= 1.5) {
    out.kind = 2;
    out.level = endLv;
  } else if (sum < 0.5) {
    out.kind = 1;
    out.level = startLv;
  } else {
    const ex = Math.ceil(((pos - v.colOff) / v.colScale) * v.dpr - 0.5) + 0.5;
    out.level = x < ex ? startLv : endLv;
    const connector = v.colScale >= 1 || Math.floor(x) === Math.floor(ex);
    if (connector && startLv !== endLv) {
      out.kind = 2;
      out.extraH = dashed;
    } else out.kind = 1;
  }
  out.fill = v.filled && out.level === 1 && (out.kind === 1 || dashed);
}

/**
 * The measure lanes below a row's signal band: halfway from the row's colour to the void's, so a light
 * theme gets a faint shade as a dark one does, not a grey block.
 */
export const laneShade = (bg: Rgb, voidColour: Rgb): Rgb => [0, 1, 2].map((k) => (bg[k] + voidColour[k]) / 2) as Rgb;

/** Fills `out` with the rectangles of one frame of traces, backgrounds first. */
export function buildTraceRects(rows: TraceRows, view: TraceView, colours: TraceColours, out: RectList): void {
  out.reset();
  const { dpr, width, yOffset: yOff } = view;
  const cur: Column = { kind: 0, level: 0, replay: false, extraH: false, fill: false };
  const pinnedTop = rows.pinnedCount > 0 && rows.pinnedH ? Math.max(0, Math.ceil(rows.pinnedH - 0.5)) : 0;
  for (const r of paintOrder(rows)) {
    const top = rows.layout[r * 4];
    const sigH = rows.layout[r * 4 + 1];
    const totalH = rows.layout[r * 4 + 2];
    const tileRow = Math.round(rows.layout[r * 4 + 3]);
    const style = rows.colours[r * 4 + 3] / 255;
    const provisional = style > 0.3 && style < 0.7;
    const dashed = style < 0.25;
    const [cr, cg, cb] = [rows.colours[r * 4] / 255, rows.colours[r * 4 + 1] / 255, rows.colours[r * 4 + 2] / 255];
    const bg = r % 2 === 0 ? colours.row : colours.rowAlt;
    // Content rows of this row, clipped to the canvas, and the row's own limits.
    let [j0, j1] = spanRows(top, top + totalH, yOff);
    // What scrolls never shows through the pinned band, not even where a carried pinned row left a hole.
    j0 = Math.max(r < rows.pinnedCount ? 0 : pinnedTop, j0);
    j1 = Math.min(view.height, j1);
    if (j1 <= j0) continue;
    const [, sepFrom] = spanRows(top, top + totalH - dpr + 1e-9, yOff);
    const [, sigEnd] = spanRows(top, top + sigH, yOff);
    const bandEnd = Math.min(j1, sigEnd);
    const pStyle = provisional ? STYLE_PROVISIONAL : STYLE_SOLID;
    out.push(0, j0, width, Math.min(j1, sigEnd), bg[0], bg[1], bg[2], 1, pStyle, top + totalH);
    if (sigEnd < j1) {
      const [lr, lg, lb] = laneShade(bg, colours.void);
      out.push(0, Math.max(j0, sigEnd), width, j1, lr, lg, lb, 1, provisional ? STYLE_PROVISIONAL_DIM : STYLE_SOLID, top + totalH);
    }
    if (view.cells && tileRow >= 0) {
      const pad = sigH * 0.07 + dpr;
      const hiY = Math.floor(top + pad) + 0.5;
      const loY = Math.floor(top + sigH - pad) + 0.5;
      const clip = (a: [number, number]): [number, number] => [Math.max(a[0], j0), Math.min(a[1], bandEnd)];
      const vert = clip(pixelRows(hiY - dpr * 0.5, loY + dpr * 0.5, yOff));
      const hiLine = clip(pixelRows(hiY - dpr * 0.5, hiY + dpr * 0.5, yOff));
      const loLine = clip(pixelRows(loY - dpr * 0.5, loY + dpr * 0.5, yOff));
      const fillRows = clip(pixelRows(hiY + dpr * 0.5 + 1e-9, loY - dpr * 0.5, yOff));
      const ink = view.ink;
      // Runs of equal columns become one rectangle.
      let runStart = 0;
      let runKey = -1;
      let run: Column = { ...cur };
      const flush = (end: number) => {
        if (runKey < 0 || run.kind === 0) return;
        const a = ink * (run.replay ? 0.22 : 1);
        if (run.fill) out.push(runStart, fillRows[0], end, fillRows[1], cr, cg, cb, 0.16 * a, STYLE_SOLID, 0);
        if (run.kind === 2) out.push(runStart, vert[0], end, vert[1], cr, cg, cb, a, dashed ? STYLE_DASH_V : STYLE_SOLID, 0);
        if (run.kind === 1 || run.extraH) {
          const line = run.level ? hiLine : loLine;
          out.push(runStart, line[0], end, line[1], cr, cg, cb, a, dashed ? STYLE_DASH_H : STYLE_SOLID, 0);
        }
      };
      for (let i = 0; i < width; i++) {
        column(view.cells, view.cols, tileRow, i + 0.5, view, dashed, cur);
        // An edge across the band looks the same whatever level it ends on, so a dense stretch
        // whose levels change column by column is still one rectangle.
        const level = cur.kind === 1 || cur.extraH ? cur.level : 0;
        const k = cur.kind === 0 ? 0 : cur.kind * 16 + level * 8 + (cur.replay ? 4 : 0) + (cur.extraH ? 2 : 0) + (cur.fill ? 1 : 0);
        if (k !== runKey) {
          flush(i);
          runKey = k;
          runStart = i;
          run = { ...cur };
        }
      }
      flush(width);
    }
    const sep = colours.sep;
    out.push(0, Math.max(j0, sepFrom), width, j1, sep[0], sep[1], sep[2], 1, STYLE_SOLID, 0);
  }
}

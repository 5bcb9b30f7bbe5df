// The miniview of the bottom strip: the whole capture, one band per displayed row.
import type { Rgb } from "./traceGeometry";

export const MINI_H = 40;

export type MiniRow = { weight: number; color: Rgb; tileRow: number | null; curveSpan?: [number, number] | null; curve?: boolean };

/**
 * RGBA pixels `width` x 40: rows stacked by weight over 36 pixels from 2 pixels down, on the
 * void colour at alpha 205; a channel fills every column holding a transition, a curve track
 * tints its band at 8 % and its data's columns at 28 %.
 */
export function miniviewPixels(rows: MiniRow[], cells: Uint8Array | null, cols: number, width: number, voidRgb: Rgb): Uint8ClampedArray<ArrayBuffer> {
  const px = new Uint8ClampedArray(width * MINI_H * 4);
  for (let i = 0; i < width * MINI_H; i++) px.set([voidRgb[0], voidRgb[1], voidRgb[2], 205], i * 4);
  const total = rows.reduce((s, r) => s + r.weight, 0);
  if (!total) return px;
  const blend = (i: number, c: Rgb, a: number) => {
    for (let k = 0; k < 3; k++) px[i + k] = px[i + k] * (1 - a) + c[k] * a;
    px[i + 3] = 255;
  };
  let acc = 0;
  for (const r of rows) {
    const y0 = 2 + Math.round((acc / total) * 36);
    acc += r.weight;
    const y1 = Math.max(y0 + 1, 2 + Math.round((acc / total) * 36));
    for (let x = 0; x < width; x++) {
      const col = Math.min(cols - 1, Math.floor((x * cols) / width));
      let a = 0;
      if (r.curve) {
        const inSpan = r.curveSpan ? x >= r.curveSpan[0] && x <= r.curveSpan[1] : false;
        a = inSpan ? 0.28 : 0.08;
      } else if (cells && r.tileRow !== null && col >= 0 && cells[(r.tileRow * cols + col) * 4 + 1] > 0) a = 1;
      if (!a) continue;
      for (let y = y0; y < y1; y++) blend((y * width + x) * 4, r.color, a);
    }
  }
  return px;
}

/** The view window in the miniview: its horizontal span and, with rows taller than the plot, the scrolled part. */
export function miniWindow(x0: number, x1: number, rowsH: number, plotH: number, scrollTop: number): { x: number; w: number; y: number; h: number } {
  const w = Math.max(3, x1 - x0);
  if (rowsH <= plotH || rowsH <= 0) return { x: x0, w, y: 0, h: MINI_H };
  const y = 2 + (scrollTop / rowsH) * 36;
  const h = Math.max(6, (plotH / rowsH) * 36);
  return { x: x0, w, y, h };
}

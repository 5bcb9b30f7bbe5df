// How a frame of rectangles reaches the GPU. Software rasterisers pay for every
// shaded pixel, and the row backgrounds and separators (solid, opaque, across the
// whole width) are most of them: those become scissored clears, which fill without
// a shader. The rest are drawn in paint order, blending only where they are translucent.
import { STYLE_DASH_H, STYLE_DASH_V, STYLE_SOLID, VERTEX_FLOATS, type RectList } from "./traceGeometry";

const RECT_FLOATS = 6 * VERTEX_FLOATS;

export const OP_CLEAR = 0;
export const OP_DRAW = 1;
export const OP_BLEND = 2;

/**
 * The frame's steps in paint order, five numbers each: `[OP_CLEAR, y0, y1, rect, 0]` clears device
 * rows y0..y1 to the colour of rectangle `rect`; `[OP_DRAW | OP_BLEND, first, count, styled, 0]` draws
 * that many rectangles, blended for OP_BLEND, with the styles' shader where `styled` is 1 (else all are solid).
 */
export function framePlan(list: RectList, width: number): number[] {
  const plan: number[] = [];
  const d = list.data;
  let start = 0;
  let kind = -1;
  const flush = (end: number) => {
    if (kind >= 0 && end > start) plan.push(kind & 3, start, end - start, kind >> 2, 0);
    kind = -1;
  };
  for (let i = 0; i < list.count; i++) {
    const o = i * RECT_FLOATS;
    const a = d[o + 5];
    if (a >= 1 && d[o + 6] === STYLE_SOLID && d[o] <= 0 && d[o + 5 * VERTEX_FLOATS] >= width) {
      flush(i);
      plan.push(OP_CLEAR, d[o + 1], d[o + 5 * VERTEX_FLOATS + 1], i, 0);
      continue;
    }
    const k = (a < 1 ? OP_BLEND : OP_DRAW) | (d[o + 6] === STYLE_SOLID ? 0 : 4);
    if (k !== kind) {
      flush(i);
      start = i;
      kind = k;
    }
  }
  flush(list.count);
  return plan;
}

/** Red, green and blue of rectangle `i`. */
export const rectColour = (list: RectList, i: number): [number, number, number] => {
  const o = i * RECT_FLOATS + 2;
  return [list.data[o], list.data[o + 1], list.data[o + 2]];
};

/**
 * Device pixel rows from the top that opaque rectangles across the whole width paint over
 * whatever was there: only the rows below need clearing first.
 */
export function opaqueCover(list: RectList, width: number): number {
  const d = list.data;
  const spans: [number, number][] = [];
  for (let i = 0; i < list.count; i++) {
    const o = i * RECT_FLOATS;
    // Corners 0 and 5 of a rectangle are its top left and bottom right.
    const style = d[o + 6];
    if (d[o + 5] < 1 || style === STYLE_DASH_H || style === STYLE_DASH_V) continue;
    if (d[o] <= 0 && d[o + 5 * VERTEX_FLOATS] >= width) spans.push([d[o + 1], d[o + 5 * VERTEX_FLOATS + 1]]);
  }
  spans.sort((a, b) => a[0] - b[0]);
  let cover = 0;
  for (const [y0, y1] of spans) {
    if (y0 > cover) break;
    cover = Math.max(cover, y1);
  }
  return cover;
}

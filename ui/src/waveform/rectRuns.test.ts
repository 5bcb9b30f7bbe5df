import { describe, expect, it } from "vitest";
import { RectList, STYLE_DASH_H, STYLE_PROVISIONAL, STYLE_SOLID } from "./traceGeometry";
import { OP_BLEND, OP_CLEAR, OP_DRAW, framePlan, opaqueCover } from "./rectRuns";

type R = [x0: number, y0: number, x1: number, y1: number, a: number, style?: number];

function list(rects: R[]): RectList {
  const l = new RectList();
  for (const [x0, y0, x1, y1, a, style] of rects) l.push(x0, y0, x1, y1, 0.5, 0.5, 0.5, a, style ?? STYLE_SOLID, 0);
  return l;
}

describe("frame plan", () => {
  const W = 10;
  it.each([
    { name: "nothing", rects: [] as R[], plan: [] },
    {
      name: "solid rows across the width are cleared",
      rects: [
        [0, 0, W, 5, 1],
        [-1, 5, W + 1, 9, 1],
      ] as R[],
      plan: [OP_CLEAR, 0, 5, 0, 0, OP_CLEAR, 5, 9, 1, 0],
    },
    {
      name: "the rest is drawn in paint order, blended only where translucent",
      rects: [
        [0, 0, W, 5, 1],
        [2, 1, 4, 3, 1],
        [3, 1, 4, 2, 1],
        [2, 1, 4, 3, 0.16],
        [0, 4, W, 5, 1],
        [2, 2, 3, 3, 1],
      ] as R[],
      plan: [OP_CLEAR, 0, 5, 0, 0, OP_DRAW, 1, 2, 0, 0, OP_BLEND, 3, 1, 0, 0, OP_CLEAR, 4, 5, 4, 0, OP_DRAW, 5, 1, 0, 0],
    },
    {
      name: "styled rectangles and translucent rows are drawn",
      rects: [
        [0, 0, W, 5, 1, STYLE_PROVISIONAL],
        [0, 5, W, 6, 0.5],
        [1, 1, 2, 2, 1, STYLE_DASH_H],
        [1, 1, 2, 2, 1],
      ] as R[],
      plan: [OP_DRAW, 0, 1, 1, 0, OP_BLEND, 1, 1, 0, 0, OP_DRAW, 2, 1, 1, 0, OP_DRAW, 3, 1, 0, 0],
    },
  ])("$name", ({ rects, plan }) => {
    expect(framePlan(list(rects), W)).toEqual(plan);
  });
});

describe("opaque cover", () => {
  it.each([
    { name: "no rectangles", rects: [] as R[], cover: 0 },
    {
      name: "rows from the top, out of order",
      rects: [
        [0, 5, 100, 9, 1],
        [0, 0, 100, 5, 1],
        [3, 9, 50, 40, 1],
      ] as R[],
      cover: 9,
    },
    {
      name: "a gap stops the cover",
      rects: [
        [0, 0, 100, 5, 1],
        [0, 6, 100, 30, 1],
      ] as R[],
      cover: 5,
    },
    {
      name: "translucent, dashed or narrower rows cover nothing",
      rects: [
        [0, 0, 100, 5, 0.5],
        [0, 0, 100, 7, 1, STYLE_DASH_H],
        [1, 0, 100, 9, 1],
      ] as R[],
      cover: 0,
    },
    {
      name: "overlapping rows",
      rects: [
        [0, 0, 100, 8, 1],
        [0, 4, 100, 12, 1],
      ] as R[],
      cover: 12,
    },
  ])("$name", ({ rects, cover }) => {
    expect(opaqueCover(list(rects), 100)).toBe(cover);
  });
});

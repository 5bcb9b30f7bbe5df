import { describe, expect, it } from "vitest";
import { MINI_H, miniWindow, miniviewPixels } from "./miniview";

const at = (px: Uint8ClampedArray, width: number, x: number, y: number) => Array.from(px.slice((y * width + x) * 4, (y * width + x) * 4 + 4));

describe("miniview", () => {
  it("stacks rows by weight and fills the columns that hold transitions", () => {
    // Two channels over 4 columns: the first has a transition in column 1, the second in column 3.
    const cells = new Uint8Array(2 * 4 * 4);
    cells[(0 * 4 + 1) * 4 + 1] = 3;
    cells[(1 * 4 + 3) * 4 + 1] = 1;
    const px = miniviewPixels(
      [
        { weight: 1, color: [255, 0, 0], tileRow: 0 },
        { weight: 2, color: [0, 255, 0], tileRow: 1 },
      ],
      cells,
      4,
      4,
      [10, 10, 10],
    );
    expect(px.length).toBe(4 * MINI_H * 4);
    expect(at(px, 4, 0, 0)).toEqual([10, 10, 10, 205]);
    // Row 1 spans y 2..14, row 2 y 14..38.
    expect(at(px, 4, 1, 2)).toEqual([255, 0, 0, 255]);
    expect(at(px, 4, 1, 13)).toEqual([255, 0, 0, 255]);
    expect(at(px, 4, 1, 14)).toEqual([10, 10, 10, 205]);
    expect(at(px, 4, 3, 37)).toEqual([0, 255, 0, 255]);
    expect(at(px, 4, 3, 38)).toEqual([10, 10, 10, 205]);
  });

  it("tints a curve track's band and, stronger, its data's span", () => {
    const px = miniviewPixels([{ weight: 1, color: [0, 0, 250], tileRow: null, curve: true, curveSpan: [2, 3] }], null, 4, 4, [0, 0, 0]);
    expect(at(px, 4, 0, 10)[2]).toBe(20);
    expect(at(px, 4, 2, 10)[2]).toBe(70);
  });

  it("shows the scrolled part of rows taller than the plot", () => {
    expect(miniWindow(10, 11, 300, 400, 0)).toEqual({ x: 10, w: 3, y: 0, h: MINI_H });
    expect(miniWindow(10, 50, 1000, 100, 500)).toEqual({ x: 10, w: 40, y: 20, h: 6 });
  });
});

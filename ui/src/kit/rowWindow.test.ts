import { describe, expect, it } from "vitest";
import { maxRowScroll, rowWindow } from "./rowWindow";

describe("row window", () => {
  it.each([
    // scrollTop, viewH, rowH, count, overscan → first, count
    [0, 100, 20, 1000, 2, 0, 7],
    [400, 100, 20, 1000, 2, 18, 9],
    [19990, 100, 20, 1000, 2, 993, 7],
    [0, 100, 20, 3, 8, 0, 3],
    [5000, 100, 20, 3, 8, 0, 3],
    [0, 100, 20, 0, 8, 0, 0],
    [0, 0, 20, 100, 8, 0, 0],
    [1e9, 600, 24, 5e6, 10, 4999965, 35],
    [-50, 100, 20, 1000, 2, 0, 7],
  ])("at %d in %d px of %d px rows (%d rows, overscan %d) renders %d + %d", (top, h, rowH, n, over, first, count) => {
    expect(rowWindow(top, h, rowH, n, over)).toEqual({ first, count });
  });

  it("clamps the scroll of a list that shrank", () => {
    expect(maxRowScroll(100, 20, 1000)).toBe(19900);
    expect(maxRowScroll(100, 20, 2)).toBe(0);
  });
});

import { describe, expect, it } from "vitest";
import { minorStep } from "./rulerPainter";
import { stripHandleAt } from "./stripPainter";

describe("overlay painter", () => {
  it("takes the smallest power of ten spanning 70 pixels as the minor step", () => {
    expect(minorStep(1)).toEqual({ exp: 2, units: 100 });
    expect(minorStep(0.01)).toEqual({ exp: 0, units: 1 });
    expect(minorStep(7)).toEqual({ exp: 3, units: 1000 });
  });

  it("finds the strip handles", () => {
    expect(stripHandleAt(102, 50, 100)).toBe("right");
    expect(stripHandleAt(97, 50, 100)).toBe("right");
    expect(stripHandleAt(46, 50, 100)).toBe("left");
    expect(stripHandleAt(75, 50, 100)).toBeNull();
    expect(stripHandleAt(52, 50, 60)).toBeNull(); // a narrow window has no inner reach
    expect(stripHandleAt(61, 50, 60)).toBe("right");
  });
});

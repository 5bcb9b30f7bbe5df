import { describe, expect, it } from "vitest";
import { gripSize, sliderCenter, sliderThumb } from "./curveControlGeometry";

describe("curve track controls", () => {
  it("places the thumb by zoom and centre, at least 12 pixels tall", () => {
    expect(sliderThumb(2, 0.5, 100)).toEqual({ top: 25, h: 50 });
    expect(sliderThumb(4, 0.875, 100)).toEqual({ top: 0, h: 25 });
    const tiny = sliderThumb(64, 0.5, 60);
    expect(tiny.h).toBe(12);
    expect(tiny.top + tiny.h / 2).toBeCloseTo(30);
  });

  it("slides the centre with the pointer within its limits", () => {
    // Thumb 50 tall grabbed at its middle: the pointer at 25 puts the window at the top.
    expect(sliderCenter(25, 25, 50, 100, 2)).toBeCloseTo(0.75);
    expect(sliderCenter(50, 25, 50, 100, 2)).toBeCloseTo(0.5);
    expect(sliderCenter(-40, 25, 50, 100, 2)).toBeCloseTo(0.75);
    expect(sliderCenter(500, 25, 50, 100, 2)).toBeCloseTo(0.25);
  });

  it.each([
    [2, 0, 30, 2],
    [2, 44, 30, 3],
    [2, 46, 30, 4],
    [1, -100, 30, 1],
    [4, 200, 30, 5],
  ])("size %i dragged by %i at %i pixels a row is %i", (start, dy, unit, size) => expect(gripSize(start, dy, unit)).toBe(size));
});

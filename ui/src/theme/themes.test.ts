import { describe, expect, it } from "vitest";
import { dimForWhite, glRgb, hexRgb, rgba } from "./themes";

describe("colours", () => {
  it("reads 3 and 6 digit hex colours", () => {
    expect(hexRgb("#fa0")).toEqual([255, 170, 0]);
    expect(hexRgb("1e78be")).toEqual([30, 120, 190]);
    expect(rgba("#1e78be", 0.5)).toBe("rgba(30, 120, 190, 0.5)");
    expect(glRgb("#ff0000")).toEqual([1, 0, 0]);
  });

  it("darkens bright colours for white backgrounds only", () => {
    expect(dimForWhite("#ffc139", "#ffffff")).toBe("#715519");
    expect(dimForWhite("#d80000", "#ffffff")).toBe("#d80000");
    expect(dimForWhite("#ffc139", "#0f1115")).toBe("#ffc139");
  });
});

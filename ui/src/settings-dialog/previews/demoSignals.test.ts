import { describe, expect, it } from "vitest";
import { DEMO_SIGNALS, clampView, freeOverscroll, intervalAround, levelAt, resistingOverscroll } from "./demoSignals";

const [clk, , cs] = DEMO_SIGNALS;

describe("demo signals", () => {
  it("flips the level at each transition", () => {
    expect(clk.edges).toHaveLength(20);
    expect([levelAt(clk, 499), levelAt(clk, 500), levelAt(clk, 1500)]).toEqual([false, true, false]);
    expect([levelAt(cs, 0), levelAt(cs, 800), levelAt(cs, 17500)]).toEqual([true, false, true]);
  });

  it("finds the interval around a sample and its neighbours", () => {
    expect(intervalAround(clk, 7800)).toEqual([7500, 8500]);
    expect(intervalAround(clk, 7800, 1)).toEqual([8500, 9500]);
    expect(intervalAround(clk, 7800, -1)).toEqual([6500, 7500]);
    expect(intervalAround(clk, 100, -1)).toBeNull();
    expect(intervalAround(clk, 20000)).toBeNull();
  });

  it("clamps the view to the data", () => {
    expect(clampView({ first: -50, spp: 0.1 }, 100)).toEqual({ first: 0, spp: 0.5 });
    expect(clampView({ first: 30000, spp: 1000 }, 100)).toEqual({ first: 0, spp: 200 });
    expect(clampView({ first: 30000, spp: 10 }, 100, 500).first).toBe(19500);
  });

  it("resists a pull past the end, the free sample stops at 2000", () => {
    expect(resistingOverscroll(2000)).toBe(1000);
    expect(freeOverscroll(2000)).toBe(2000);
    expect(freeOverscroll(9000)).toBe(2000);
  });
});

import { describe, expect, it } from "vitest";
import { MIN_SPP, animStep, clampViewport, fitViewport, maxSpp, zoomAt } from "./viewport";

const base = { total: 10000, width: 1000, follow: false, drawnEnd: null, rubberBand: true };

describe("viewport", () => {
  it("stops zooming in at 150 pixels per sample and out at half the plot", () => {
    expect(zoomAt({ first: 0, spp: MIN_SPP * 1.5 }, 0, 1000, 0.5, 10000).spp).toBe(MIN_SPP);
    expect(zoomAt({ first: 0, spp: 15 }, 0, 1000, 2, 10000).spp).toBe(maxSpp(10000, 1000));
    expect(maxSpp(10000, 1000)).toBe(20);
  });

  it("keeps the sample under the pointer in place", () => {
    const v = zoomAt({ first: 100, spp: 2 }, 250, 1000, 0.5, 10000);
    expect(v.first + 250 * v.spp).toBe(100 + 250 * 2);
  });

  it("fits the capture", () => {
    expect(fitViewport(10000, 50)).toEqual({ first: 0, spp: 100 });
  });

  it("softens an overshoot and never passes half a view", () => {
    const span = 1000;
    const a = clampViewport({ first: -100, spp: 1 }, base).vp.first;
    const b = clampViewport({ first: -400, spp: 1 }, base).vp.first;
    expect(a).toBeGreaterThan(-100);
    expect(b).toBeLessThan(a);
    expect(b).toBeGreaterThan(-span / 2);
    const hard = clampViewport({ first: -5000, spp: 1 }, { ...base, rubberBand: false }).vp.first;
    expect(hard).toBe(-span / 2);
    const end = clampViewport({ first: 20000, spp: 1 }, { ...base, rubberBand: false }).vp.first;
    expect(end).toBe(10000 - span + span / 2);
  });

  it("puts the drawn end at the right edge while following", () => {
    const r = clampViewport({ first: 0, spp: 1 }, { ...base, follow: true, drawnEnd: 6000 });
    expect(r.vp.first).toBe(5000);
    expect(r.followEdge).toBe(6000);
    expect(clampViewport({ first: 0, spp: 1 }, { ...base, follow: true, drawnEnd: 500 }).vp.first).toBe(0);
    expect(clampViewport({ first: 0, spp: 1 }, { ...base, follow: true, drawnEnd: 20000 }).followEdge).toBe(10000);
  });

  it("animates the centre with an eased fraction and lands on the target", () => {
    const from = { first: 0, spp: 1 };
    const to = { first: 1000, spp: 4 };
    expect(animStep(from, to, 1000, 1)).toBe(to);
    const mid = animStep(from, to, 1000, 0.5);
    const e = 1 - 0.5 ** 3;
    expect(mid.spp).toBeCloseTo(4 ** e, 10);
  });
});

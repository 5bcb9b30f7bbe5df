import { describe, expect, it } from "vitest";
import { RowGlide, type Hold } from "./rowGlide";

const none = new Map<string, Hold>();

describe("row glide", () => {
  it("eases a row to its place with a 55 ms time constant, then leaves it to the layout", () => {
    const g = new RowGlide();
    g.seed(new Map([["a", 100]]), 0);
    const target = new Map([["a", 0]]);
    expect(g.step(55, target, none, false)).toBe(true);
    expect(g.topOf("a")).toBeCloseTo(100 / Math.E, 6);
    let t = 55;
    while (g.step((t += 16), target, none, false)) expect(t).toBeLessThan(1000);
    expect(g.topOf("a")).toBeUndefined();
    expect(g.active).toBe(false);
  });

  it("snaps rows to their places in one frame", () => {
    const g = new RowGlide();
    g.seed(
      new Map([
        ["a", 100],
        ["b", 0],
      ]),
      0,
    );
    expect(
      g.step(
        16,
        new Map([
          ["a", 0],
          ["b", 36],
        ]),
        none,
        true,
      ),
    ).toBe(false);
    expect([g.topOf("a"), g.topOf("b")]).toEqual([undefined, undefined]);
  });

  it("holds rows where asked: exact ones at once, the others easing in over 180 ms, and a still hold asks for no frames", () => {
    const g = new RowGlide();
    g.seed(
      new Map([
        ["a", 0],
        ["b", 100],
      ]),
      0,
    );
    const targets = new Map([
      ["a", 0],
      ["b", 36],
    ]);
    const holds = new Map<string, Hold>([
      ["a", { top: 50, exact: true }],
      ["b", { top: 86, exact: false }],
    ]);
    g.step(0, targets, holds, false);
    expect([g.topOf("a"), g.topOf("b")]).toEqual([50, 100]);
    g.step(90, targets, holds, false);
    expect(g.topOf("b")).toBeCloseTo(86 + 14 * 0.125, 6);
    expect(g.step(180, targets, holds, false)).toBe(true);
    expect(g.topOf("b")).toBe(86);
    expect(g.step(196, targets, holds, false)).toBe(false);
    expect(g.topOf("a")).toBe(50);
  });
});

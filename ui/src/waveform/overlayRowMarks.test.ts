// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { paintCompactLabels, paintGenerationMarks, paintGlow, selectionAlpha } from "./overlayRowMarks";

/** A 2D context that records its drawing calls; every text is 6 pixels per character. */
function recorder() {
  const calls: { op: string; args: unknown[]; fillStyle?: unknown; strokeStyle?: unknown }[] = [];
  const state: Record<string, unknown> = {};
  const ctx = new Proxy(state, {
    get(t, k: string) {
      if (k in t) return t[k];
      if (k === "measureText") return (s: string) => ({ width: s.length * 6 });
      return (...args: unknown[]) => calls.push({ op: k, args, fillStyle: t.fillStyle, strokeStyle: t.strokeStyle });
    },
    set(t, k: string, v) {
      t[k] = v;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
  return { ctx, calls, of: (op: string) => calls.filter((c) => c.op === op) };
}

const vp = { first: 0, spp: 10 };

describe("overlay row marks", () => {
  it.each([
    [0, true, 0],
    [100, true, 0.75],
    [200, true, 1],
    [900, true, 1],
    [0, false, 1],
    [175, false, 0.25],
    [350, false, 0],
  ])("glow alpha %i ms after (de)selection (selected %s) is %f", (ms, sel, a) => expect(selectionAlpha(ms, sel)).toBeCloseTo(a));

  it("marks generation rows only, with the end line while it is visible", () => {
    const rows = [
      { top: 40, sigH: 30 },
      { top: 70, sigH: 30 },
    ];
    const r = recorder();
    paintGenerationMarks(r.ctx, rows, [false, true], 5000, vp, 800);
    expect(r.of("fillRect").map((c) => c.args)).toEqual([
      [0, 70, 3, 30],
      [499, 70, 2, 30],
    ]);
    const off = recorder();
    paintGenerationMarks(off.ctx, rows, [false, true], 20000, vp, 800);
    expect(off.of("fillRect").map((c) => c.args)).toEqual([[0, 70, 3, 30]]);
  });

  it("draws the glow under the item box, at least 3 pixels long, and skips what lies off the plot", () => {
    const r = recorder();
    const row = { top: 40, sigH: 40 };
    paintGlow(
      r.ctx,
      [
        { row, start: 1000, end: 3000, alpha: 0.95 },
        { row, start: 5000, end: 5005, alpha: 1 },
        { row, start: 90000, end: 95000, alpha: 1 },
        { row, start: 0, end: 10, alpha: 0 },
      ],
      vp,
      800,
    );
    // y: band centre 60 + box 20 / 2 + 3.
    expect(r.of("moveTo").map((c) => c.args)).toEqual([
      [100, 73],
      [498.75, 73],
    ]);
    expect(r.of("lineTo").map((c) => c.args)).toEqual([
      [300, 73],
      [501.75, 73],
    ]);
    expect(r.of("stroke")[0].strokeStyle).toBe("rgba(226, 240, 255, 0.95)");
  });

  it("sizes the compact chips by their label and marks generation rows", () => {
    const r = recorder();
    paintCompactLabels(
      r.ctx,
      [
        { top: 40, sigH: 30 },
        { top: 70, sigH: 30 },
      ],
      [
        { text: "D0", color: "#ff0000", generation: false, edited: true },
        { text: "D1", color: "#00ff00", generation: true, edited: false },
      ],
    );
    const chips = r.of("roundRect").filter((c) => c.args[3] === 16);
    expect(chips.map((c) => c.args)).toEqual([
      [4, 43, 12 + 24 + 16, 16, 4],
      [4, 73, 36 + 24, 16, 4],
    ]);
    expect(r.of("fillText").map((c) => c.args)).toEqual([
      ["D0", 38, 51],
      ["D1 out", 22, 81],
    ]);
  });
});

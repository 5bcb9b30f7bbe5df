import { describe, expect, it } from "vitest";
import { driftOf, hoverPoint, paintCurveColumns, screenColumns, stepDrift } from "./curvePainter";
import type { CurveTile } from "../stores/curveTile";

const N = NaN;
const tile = (first: number, spp: number, cols: number[][], edges = [N, N, N, N]): CurveTile => ({
  first,
  spp,
  width: cols.length,
  cols: new Float32Array(cols.flat()),
  edges: new Float32Array(edges),
});

function recorder() {
  const calls: [string, unknown[]][] = [];
  const ctx = new Proxy({} as Record<string, unknown>, {
    get(t, k) {
      if (k in t) return t[k as string];
      return (...a: unknown[]) => calls.push([String(k), a]);
    },
    set(t, k, v) {
      t[k as string] = v;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
  return { ctx, calls };
}

describe("curve painter", () => {
  it("merges columns that fall on one pixel and maps the edges", () => {
    const t = tile(
      0,
      0.25,
      [
        [1, 2, 1, 2],
        [N, N, N, N],
        [3, 0, 0, 5],
        [4, 4, 4, 4],
        [7, 7, 7, 7],
      ],
      [-2, 9, 6, 1],
    );
    const c = screenColumns(t, { first: 0, spp: 1 });
    expect(c.n).toBe(2);
    expect(Array.from(c.v.subarray(0, 4))).toEqual([1, 4, 0, 5]);
    expect(Array.from(c.v.subarray(4, 8))).toEqual([7, 7, 7, 7]);
    expect(c.before).toEqual([-0.5, 9]);
    expect(c.after).toEqual([1.5, 1]);
    const wide = screenColumns(
      tile(100, 4, [
        [1, 1, 1, 1],
        [2, 2, 2, 2],
      ]),
      { first: 0, spp: 2 },
    );
    expect(Array.from(wide.x.subarray(0, 2))).toEqual([50, 52]);
    expect(wide.w[0]).toBe(2);
  });

  it("measures the drift of a stale tile and eases towards it", () => {
    expect(driftOf(null, { first: 0, spp: 1 }, 800)).toBe(1);
    expect(driftOf(tile(0, 1, []), { first: 0, spp: 1 }, 800)).toBe(0);
    expect(driftOf(tile(400, 1, []), { first: 0, spp: 1 }, 800)).toBe(0.5);
    expect(driftOf(tile(0, 4, []), { first: 0, spp: 1 }, 800)).toBe(1);
    const half = stepDrift(0, 1, 110);
    expect(half).toBeGreaterThan(0.8);
    expect(half).toBeLessThan(0.9);
    expect(stepDrift(0.998, 1, 1)).toBe(1);
    expect(stepDrift(0.3, 1, 10000)).toBeCloseTo(0.986, 6); // at most 98 % of the way in one frame
  });

  it("finds a hover point on sparse curves only", () => {
    const sparse = screenColumns(
      tile(0, 1, [
        [N, N, N, N],
        [2, 2, 2, 2],
        [N, N, N, N],
        [N, N, N, N],
        [N, N, N, N],
        [N, N, N, N],
        [N, N, N, N],
        [N, N, N, N],
        [N, N, N, N],
        [N, N, N, N],
        [5, 5, 5, 5],
      ]),
      { first: 0, spp: 1 },
    );
    expect(hoverPoint(sparse, 4)).toEqual({ x: 1.5, value: 2 });
    expect(hoverPoint(sparse, 9)).toEqual({ x: 10.5, value: 5 });
    expect(hoverPoint(sparse, 6)).toEqual({ x: 1.5, value: 2 });
    expect(hoverPoint(sparse, 30)).toBeNull();
    const dense = screenColumns(
      tile(0, 1, [
        [1, 1, 1, 1],
        [2, 2, 2, 2],
        [3, 3, 3, 3],
      ]),
      { first: 0, spp: 1 },
    );
    expect(hoverPoint(dense, 1)).toBeNull();
  });

  it("marks where the curve leaves the visible range, dashed inside the band", () => {
    const { ctx, calls } = recorder();
    const cols = screenColumns(
      tile(0, 1, [
        [5, 5, 5, 5],
        [20, 20, 20, 20],
        [-3, -3, -3, -3],
      ]),
      { first: 0, spp: 1 },
    );
    paintCurveColumns(ctx, cols, { lo: 0, hi: 10, log: false, error: null }, { top: 100, sigH: 46, width: 300, color: "#00ff00" }, 1, true);
    expect(calls.some(([k, a]) => k === "setLineDash" && (a[0] as number[]).join() === "2,3")).toBe(true);
    const moves = calls.filter(([k]) => k === "moveTo").map(([, a]) => a as number[]);
    expect(moves).toContainEqual([1, 101.5]);
    expect(moves).toContainEqual([2, 144.5]);
    // Without marks (the overview) nothing is dashed.
    const quiet = recorder();
    paintCurveColumns(quiet.ctx, cols, { lo: 0, hi: 10, log: false, error: null }, { top: 100, sigH: 46, width: 300, color: "#00ff00" }, 1, false);
    expect(quiet.calls.some(([k]) => k === "setLineDash")).toBe(false);
  });

  it("breaks the line where a value has no logarithm", () => {
    const { ctx, calls } = recorder();
    const cols = screenColumns(
      tile(0, 1, [
        [10, 10, 10, 10],
        [0, 0, 0, 0],
        [100, 100, 100, 100],
      ]),
      { first: 0, spp: 1 },
    );
    paintCurveColumns(ctx, cols, { lo: 0, hi: 3, log: true, error: null }, { top: 0, sigH: 40, width: 300, color: "#00ff00" }, 1, false);
    const path = calls.filter(([k]) => k === "moveTo" || k === "lineTo").map(([k]) => k);
    // Line part: moveTo/lineTo for column 0, nothing for column 1, a fresh moveTo for column 2.
    expect(path.slice(-4)).toEqual(["moveTo", "lineTo", "moveTo", "lineTo"]);
  });
});

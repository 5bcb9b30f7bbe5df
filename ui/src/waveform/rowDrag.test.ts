import { describe, expect, it } from "vitest";
import { autoscrollStep, blockLimits, carriedRows, passedNeighbours, type Bands } from "./rowDrag";

const keys = ["a", "b", "c", "d", "e"];
const even = (n: number) => Array.from({ length: n }, () => 36);
const bands: Bands = { pinnedCount: 1, genFrom: 4, count: 5 };

describe("row drag rules", () => {
  it.each([
    // Down: the block's bottom must pass the next row's centre by more than 4 pixels, repeatedly.
    { name: "down, just short", from: 1, count: 1, top: 36 + 22, dir: 1, moves: [] },
    { name: "down, just past", from: 1, count: 1, top: 36 + 23, dir: 1, moves: [["c", "b", false]] },
    {
      name: "down, two at once",
      from: 1,
      count: 1,
      top: 36 + 60,
      dir: 1,
      moves: [
        ["c", "b", false],
        ["d", "b", false],
      ],
    },
    { name: "up, just short", from: 3, count: 1, top: 108 - 22, dir: -1, moves: [] },
    { name: "up, just past", from: 3, count: 1, top: 108 - 23, dir: -1, moves: [["c", "d", true]] },
    // A block of two moves its neighbour to its far side.
    { name: "block down", from: 1, count: 2, top: 36 + 23, dir: 1, moves: [["d", "b", false]] },
    { name: "block up", from: 2, count: 2, top: 72 - 23, dir: -1, moves: [["b", "d", true]] },
    // Travelling up while sitting below its slot passes nothing.
    { name: "against the travel", from: 1, count: 1, top: 36 + 60, dir: -1, moves: [] },
    // Never out of the band [1, 4): the pinned "a" and the generation row "e" stay.
    { name: "not into the pinned band", from: 1, count: 1, top: -100, dir: -1, moves: [] },
    { name: "not into the generation rows", from: 2, count: 2, top: 500, dir: 1, moves: [] },
  ])("reorders past neighbours: $name", ({ from, count, top, dir, moves }) => {
    const got = passedNeighbours(keys, even(5), from, count, [1, 4], top, dir).map((m) => [m.key, m.target, m.after]);
    expect(got).toEqual(moves);
  });

  it("passes a tall neighbour only beyond its centre", () => {
    const hs = [36, 36, 180, 36, 36];
    expect(passedNeighbours(keys, hs, 1, 1, [0, 5], 36 + 94, 1)).toEqual([]);
    expect(passedNeighbours(keys, hs, 1, 1, [0, 5], 36 + 95, 1)).toEqual([{ key: "c", target: "b", after: false }]);
  });

  it("carries the selected rows of the grabbed row's band only", () => {
    expect(carriedRows(keys, ["a", "c", "d", "e"], "c", bands)).toEqual(["c", "d"]);
    expect(carriedRows(keys, [], "b", bands)).toEqual(["b"]);
    expect(carriedRows(keys, ["a", "b"], "a", bands)).toEqual(["a"]);
    expect(carriedRows(keys, ["d", "e"], "e", bands)).toEqual(["e"]);
  });

  it("keeps the block in its band and in the visible rows", () => {
    const l = { tops: [0, 36, 72, 108, 144], heights: even(5), contentH: 180 };
    expect(blockLimits("pinned", bands, l, 36, 50, 100)).toEqual([0, 0]);
    expect(blockLimits("normal", bands, l, 72, 0, 1000)).toEqual([36, 72]);
    // Scrolled by 50: the block may pass under the pinned band, not above the visible rows.
    expect(blockLimits("normal", bands, l, 36, 50, 80)).toEqual([50, 94]);
    expect(blockLimits("gen", bands, l, 36, 0, 1000)).toEqual([144, 144]);
    // No generation rows: the normal band runs to the end of the content.
    expect(blockLimits("normal", { pinnedCount: 0, genFrom: 5, count: 5 }, l, 36, 0, 1000)).toEqual([0, 144]);
  });

  it.each([
    { y: 50, step: 0 },
    { y: 28, step: 0 },
    { y: 27, step: -1 },
    { y: 14, step: -7 },
    { y: 0, step: -14 },
    { y: -40, step: -14 },
    { y: 80, step: 4 },
    { y: 95, step: 12 },
    { y: 100, step: 14 },
    { y: 200, step: 14 },
  ])("autoscrolls near the edges of a 100-pixel area: y $y", ({ y, step }) => {
    expect(autoscrollStep(y, 0, 100)).toBe(step);
  });

  it("does not autoscroll an area under three edge widths tall", () => {
    expect(autoscrollStep(0, 0, 83)).toBe(0);
    expect(autoscrollStep(0, 0, 84)).toBe(-14);
  });
});

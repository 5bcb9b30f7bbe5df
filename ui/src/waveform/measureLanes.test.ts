import { describe, expect, test } from "vitest";
import { laneHeight, measureLanes, type LaneBox } from "./measureLanes";

const box = (key: LaneBox["key"], a: number, b: number, channel = 1, height = laneHeight(1)): LaneBox => ({ key, channel, a, b, height });

describe("measure lanes", () => {
  test("lane height: 13 a line and 8, at least one line", () => {
    expect([0, 1, 3].map(laneHeight)).toEqual([21, 21, 47]);
  });

  test("overlapping measures stack 3 pixels apart; a measure clear of them goes back to the top", () => {
    const ys = measureLanes([box(2, 50, 300), box(1, 0, 100), box("pending", 120, 200), box(3, 400, 500)]).map((l) => [l.key, l.y]);
    // Sorted by start: 1 at 3; 2 overlaps 1: 3 + 21 + 3; pending overlaps 2 only: 3 is free; 3 overlaps nothing.
    expect(ys).toEqual([[1, 3], [2, 27], ["pending", 3], [3, 3]]);
  });

  test("a taller lane pushes the next one below it, and each channel has its own lanes", () => {
    const lanes = measureLanes([box(1, 0, 100, 1, 47), box(2, 10, 90), box(3, 10, 90, 2)]);
    expect(lanes.map((l) => [l.key, l.y])).toEqual([[1, 3], [2, 53], [3, 3]]);
  });

  test("a measure takes a gap left by a lane it does not overlap", () => {
    // By start then end: 2 (tall, ends at 100) at 3, 1 at 53, 3 at 77; 4 overlaps 1 and 3 only: the gap at 3.
    const lanes = measureLanes([box(1, 0, 1000), box(2, 0, 100, 1, 47), box(3, 0, 1000), box(4, 200, 300)]);
    expect(lanes.map((l) => [l.key, l.y])).toEqual([[2, 3], [1, 53], [3, 77], [4, 3]]);
  });
});

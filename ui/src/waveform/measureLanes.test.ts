import { describe, expect, test } from "vitest";
import { laneAreas, laneAt, laneHeight, measureLanes, type LaneBox } from "./measureLanes";

const box = (key: LaneBox["key"], a: number, b: number, channel = 1, height = laneHeight(1)): LaneBox => ({ key, channel, a, b, height });

describe("measure lanes", () => {
  test("lane height: 13 a line and 8, at least one line", () => {
    expect([0, 1, 3].map(laneHeight)).toEqual([21, 21, 47]);
  });

  test("overlapping measures stack 3 pixels apart; a measure clear of them goes back to the top", () => {
    const ys = measureLanes([box(2, 50, 300), box(1, 0, 100), box("pending", 120, 200), box(3, 400, 500)]).map((l) => [l.key, l.y]);
    // Sorted by start: 1 at 3; 2 overlaps 1: 3 + 21 + 3; pending overlaps 2 only: 3 is free; 3 overlaps nothing.
    expect(ys).toEqual([
      [1, 3],
      [2, 27],
      ["pending", 3],
      [3, 3],
    ]);
  });

  test("a taller lane pushes the next one below it, and each channel has its own lanes", () => {
    const lanes = measureLanes([box(1, 0, 100, 1, 47), box(2, 10, 90), box(3, 10, 90, 2)]);
    expect(lanes.map((l) => [l.key, l.y])).toEqual([
      [1, 3],
      [2, 53],
      [3, 3],
    ]);
  });

  test("a measure takes a gap left by a lane it does not overlap", () => {
    // By start then end: 2 (tall, ends at 100) at 3, 1 at 53, 3 at 77; 4 overlaps 1 and 3 only: the gap at 3.
    const lanes = measureLanes([box(1, 0, 1000), box(2, 0, 100, 1, 47), box(3, 0, 1000), box(4, 200, 300)]);
    expect(lanes.map((l) => [l.key, l.y])).toEqual([
      [2, 3],
      [1, 53],
      [3, 77],
      [4, 3],
    ]);
  });

  test("a channel's lane area reaches 3 pixels below its lowest lane; a point finds the lane it is in", () => {
    const lanes = measureLanes([box(1, 0, 100), box(2, 50, 150, 1, 47), box(3, 0, 10, 2)]);
    expect([...laneAreas(lanes)]).toEqual([
      [1, 27 + 47 + 3],
      [2, 27],
    ]);
    const at = (channel: number, y: number, sample: number) => laneAt(lanes, channel, y, sample);
    // Above the first lane, in each lane, in the gap between, past the ends, on the other channel.
    expect([at(1, 2, 60), at(1, 3, 60), at(1, 25, 60), at(1, 27, 60), at(1, 27, 160), at(2, 10, 5), at(2, 10, 60)]).toEqual([null, 1, null, 2, null, 3, null]);
  });
});

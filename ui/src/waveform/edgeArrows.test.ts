import { describe, expect, it } from "vitest";
import { edgeArrow, type EdgeArrowInput } from "./edgeArrows";

describe("edge arrows", () => {
  // Transitions of channel 2 at 50 and 5000; the view shows samples 1000 to 2000 over 1000 pixels.
  const asked: [number, number, number][] = [];
  const next = (ch: number, from: number, dir: 1 | -1) => {
    asked.push([ch, from, dir]);
    if (ch === 7) return undefined; // not answered yet
    if (ch !== 2) return null;
    return dir > 0 ? (from < 5000 ? 5000 : null) : from > 50 ? 50 : null;
  };
  const base: EdgeArrowInput = {
    pointer: { x: 980, y: 100 },
    width: 1000,
    rowsTop: 34,
    rowsBottom: 566,
    row: { channel: 2, top: 70, sigH: 60 },
    vp: { first: 1000, spp: 1 },
    hasData: true,
    nextTransition: next,
  };
  it.each([
    ["near the right border", {}, { dir: 1, channel: 2, y: 100 }],
    ["exactly 52 pixels from the right", { pointer: { x: 948, y: 100 } }, { dir: 1, channel: 2, y: 100 }],
    ["near the left border", { pointer: { x: 30, y: 100 } }, { dir: -1, channel: 2, y: 100 }],
    ["in the middle", { pointer: { x: 500, y: 100 } }, null],
    ["just beyond the reach", { pointer: { x: 947, y: 100 } }, null],
    ["nothing beyond the right border", { vp: { first: 4500, spp: 1 } }, null],
    ["nothing before the left border", { pointer: { x: 10, y: 100 }, vp: { first: 40, spp: 1 } }, null],
    ["the answer still on its way", { row: { channel: 7, top: 70, sigH: 60 } }, null],
    ["a curve track", { row: { channel: null, top: 70, sigH: 60 } }, null],
    ["no row under the pointer", { row: null }, null],
    ["centre too close under the ruler", { row: { channel: 2, top: 0, sigH: 60 } }, null],
    ["centre too close over the strip", { row: { channel: 2, top: 530, sigH: 60 } }, null],
    ["no data", { hasData: false }, null],
    ["pointer outside", { pointer: null }, null],
    ["narrow plot, nearer the left", { width: 80, pointer: { x: 30, y: 100 } }, { dir: -1, channel: 2, y: 100 }],
  ])("%s", (_, over, want) => {
    expect(edgeArrow({ ...base, ...(over as Partial<EdgeArrowInput>) })).toEqual(want);
  });

  it("looks beyond the border it points to", () => {
    asked.length = 0;
    edgeArrow(base);
    edgeArrow({ ...base, pointer: { x: 5, y: 100 } });
    expect(asked).toEqual([
      [2, 2000, 1],
      [2, 1000, -1],
    ]);
  });
});

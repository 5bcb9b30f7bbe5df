import { describe, expect, test } from "vitest";
import {
  connectors,
  crossed,
  edgeNear,
  gridStep,
  movePreview,
  overlayLevelAt,
  readGrid,
  snapSample,
  strokeRequest,
  tileLevelAt,
  type Edge,
  type Level,
} from "./overlayEdit";

describe("overlay grid and snapping", () => {
  test.each([
    [{ mode: "none" }, 10, 0],
    [{ mode: "custom", samples: 0.2 }, 10, 1],
    [{ mode: "custom", samples: 100 }, 10, 100],
    [{ mode: "auto" }, 0.01, 1],
    [{ mode: "auto" }, 1, 50],
    [{ mode: "auto" }, 3, 200],
    [{ mode: "auto" }, 13, 1000],
  ])("%j at %f samples a pixel steps %i", (g, spp, want) => {
    expect(gridStep(readGrid(g), spp)).toBe(want);
  });

  test("with snap on and a spacing of 100, a stroke from 149 to 351 is sent as 100 to 400", () => {
    const g = readGrid({ mode: "custom", samples: 100, snap: true });
    const [a, b] = [351, 149].map((s) => snapSample(s, g, gridStep(g, 1), 10000));
    expect(strokeRequest(a, b)).toEqual([100, 400]);
    expect(strokeRequest(snapSample(140, g, 100, 1e4), snapSample(160, g, 100, 1e4))).not.toBeNull();
    expect(strokeRequest(snapSample(120, g, 100, 1e4), snapSample(140, g, 100, 1e4))).toBeNull();
    expect(snapSample(-40, g, 100, 1e4)).toBe(0);
  });

  test("a zig-zag crosses to the other level an eighth of the height past the centre", () => {
    expect(crossed("low", 40, 50, 40)).toBe(true);
    expect(crossed("low", 46, 50, 40)).toBe(false);
    expect(crossed("high", 56, 50, 40)).toBe(true);
  });
});

describe("edge moves", () => {
  const edges: Edge[] = [
    { sample: 100, level: "high" },
    { sample: 200, level: "low" },
    { sample: 300, level: "clear" },
  ];
  test("without Ctrl an edge stops one sample short of its neighbours", () => {
    expect(movePreview(edges, 1, 500, false, 1000)[1].sample).toBe(299);
    expect(movePreview(edges, 1, 10, false, 1000)[1].sample).toBe(101);
  });
  test("with Ctrl the later edges follow, and the last stops at the end of the data", () => {
    expect(movePreview(edges, 1, 950, true, 1000).map((e) => e.sample)).toEqual([100, 900, 1000]);
    expect(movePreview(edges, 2, 5000, true, 1000).map((e) => e.sample)).toEqual([100, 200, 1000]);
  });
  test("the nearest edge within 7 pixels is grabbed, the last of equal distances", () => {
    expect(edgeNear(edges, 105, 0, 1)).toBe(0);
    expect(edgeNear(edges, 150, 0, 1)).toBe(-1);
    expect(
      edgeNear(
        [
          { sample: 10, level: "high" },
          { sample: 14, level: "low" },
        ],
        12,
        0,
        1,
      ),
    ).toBe(1);
  });
});

describe("overlay connectors", () => {
  // Captured signal: low before 500, high from there.
  const captured = (s: number) => (s < 500 ? "low" : "high") as "high" | "low";

  test.each<[string, [number, number, Level][], (s: number) => "high" | "low" | null, [number, string, string][]]>([
    ["a stroke joins the capture at both ends", [[100, 700, "high"]], captured, [[100, "high", "low"]]],
    [
      "a low stroke over the high part joins at both ends",
      [[600, 800, "low"]],
      captured,
      [
        [600, "low", "high"],
        [800, "low", "high"],
      ],
    ],
    [
      "an edit running to the end has no end join",
      [
        [100, 200, "high"],
        [200, 1000, "low"],
      ],
      captured,
      [[100, "high", "low"]],
    ],
    [
      "a stretch ending in clear joins there and the next stretch joins again",
      [
        [0, 300, "high"],
        [300, 600, "clear"],
        [600, 1000, "low"],
      ],
      captured,
      [
        [0, "high", "low"],
        [300, "high", "low"],
        [600, "low", "high"],
      ],
    ],
    ["no line where the level beneath is unknown", [[100, 700, "high"]], () => null, []],
  ])("%s", (_name, segs, under, want) => {
    expect(connectors(segs, under, 1000).map((c) => [c.sample, c.from, c.to])).toEqual(want);
  });

  test("nothing beyond the end of the data", () => {
    expect(connectors([[900, 1200, "high"]], () => "low", 1000)).toEqual([{ sample: 900, from: "high", to: "low" }]);
  });

  test("a stroke over the edit joins the edit's level, a clear stretch the capture's", () => {
    const edges: Edge[] = [
      { sample: 100, level: "high" },
      { sample: 400, level: "clear" },
    ];
    expect([50, 100, 399, 400].map((s) => overlayLevelAt(edges, s))).toEqual([null, "high", "high", null]);
  });

  test("the tile's level at a sample: before and after a column's edge, none over dense or empty columns", () => {
    // One channel, 4 columns of 10 samples: low; low→high at 0.5 of the column; dense; no data.
    const data = new Uint8Array([1, 0, 0, 0, 1 | 8, 1, 128, 0, 1 | 2, 3, 0, 0, 0, 0, 0, 0]);
    const tile = { req: { first: 0, spp: 10, width: 4, channels: [3] }, data };
    expect([2, 12, 17, 25, 35, 45].map((s) => tileLevelAt(tile, 3, s))).toEqual(["low", "low", "high", null, null, null]);
    expect(tileLevelAt(tile, 4, 2)).toBeNull();
  });
});

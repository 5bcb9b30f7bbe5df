import { describe, expect, it } from "vitest";
import { bandPasses, passSpans, type BandRows } from "./overlayBands";

const ROWS = 6;
/** For each pass: its stretches and the rows it paints. */
function paints(b: BandRows) {
  return bandPasses(b).map((p) => ({ spans: passSpans(p, b.carried), rows: Array.from({ length: ROWS }, (_, i) => i).filter(p.keep) }));
}

describe("overlay bands", () => {
  it.each([
    { name: "no pinned, nothing carried: one pass", pinnedCount: 0, carried: [], want: [{ spans: [[34, 300]], rows: [0, 1, 2, 3, 4, 5] }] },
    {
      name: "pinned rows over the scrolling ones",
      pinnedCount: 2,
      carried: [],
      want: [
        { spans: [[106, 300]], rows: [2, 3, 4, 5] },
        { spans: [[34, 106]], rows: [0, 1] },
      ],
    },
    {
      // The carried row passes under the pinned band: cut out of the others, clipped below the band.
      name: "carried from the scrolling area",
      pinnedCount: 2,
      carried: [{ index: 4, top: 90, h: 36 }],
      want: [
        { spans: [[126, 300]], rows: [2, 3, 5] },
        { spans: [[106, 300]], rows: [4] },
        { spans: [[34, 106]], rows: [0, 1] },
      ],
    },
    {
      name: "carried pinned row",
      pinnedCount: 2,
      carried: [{ index: 0, top: 50, h: 36 }],
      want: [
        { spans: [[106, 300]], rows: [2, 3, 4, 5] },
        {
          spans: [
            [34, 50],
            [86, 106],
          ],
          rows: [1],
        },
        { spans: [[34, 106]], rows: [0] },
      ],
    },
    {
      // Overlapping companions cut one stretch, not an even-odd pattern.
      name: "overlapping carried rows without pinned rows",
      pinnedCount: 0,
      carried: [
        { index: 1, top: 100, h: 36 },
        { index: 2, top: 120, h: 36 },
      ],
      want: [
        {
          spans: [
            [34, 100],
            [156, 300],
          ],
          rows: [0, 3, 4, 5],
        },
        { spans: [[34, 300]], rows: [1, 2] },
      ],
    },
  ])("$name", ({ pinnedCount, carried, want }) => {
    expect(paints({ plotTop: 34, plotBottom: 300, pinnedBottom: pinnedCount ? 34 + 36 * pinnedCount : null, pinnedCount, carried })).toEqual(want);
  });
});

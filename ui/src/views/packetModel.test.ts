import { describe, expect, test } from "vitest";
import { absoluteRow, foldAllExpands, hiddenRuns, readableColour, shownCount, type Group } from "./packetModel";

const g = (instance_id: number, start: number, children: number): Group => ({ instance_id, start, children });

describe("packet folding", () => {
  test("groups of 2, 0 and 3 children with the first and last collapsed show rows 0, 3 and 4", () => {
    const groups = [g(1, 0, 2), g(1, 10, 0), g(1, 20, 3)];
    const runs = hiddenRuns(groups, new Set(), new Set(["1:0", "1:20"]));
    expect(shownCount(8, runs)).toBe(3);
    expect([0, 1, 2].map((p) => absoluteRow(p, runs))).toEqual([0, 3, 4]);
  });

  test("a hidden decoder's groups go whole and its collapsed keys leave the fold-all button alone", () => {
    const groups = [g(1, 0, 2), g(2, 5, 1)];
    const hidden = new Set([2]);
    const runs = hiddenRuns(groups, hidden, new Set(["2:5"]));
    expect(runs).toEqual([{ start: 3, length: 2 }]);
    expect(foldAllExpands(groups, hidden, new Set(["2:5"]))).toBe(false);
    expect(foldAllExpands(groups, hidden, new Set(["1:0"]))).toBe(true);
    expect(foldAllExpands([g(1, 0, 0)], new Set(), new Set())).toBe(false);
  });
});

describe("readable cell colours", () => {
  const dark = { bg1: "#14161b", inv: "#f2f4f8" };
  test("under a dark theme white stays white with bg1 text; a mid grey is darkened under light text", () => {
    expect(readableColour("#FFF", dark.bg1, dark.inv)).toEqual({ background: "#ffffff", color: dark.bg1 });
    const grey = readableColour(" #777777 ", dark.bg1, dark.inv)!;
    expect(grey.color).toBe(dark.inv);
    expect(parseInt(grey.background.slice(1, 3), 16)).toBeLessThan(119);
  });
  test("a text that is not a colour leaves the cell unstyled", () => {
    expect(readableColour("red", dark.bg1, dark.inv)).toBeNull();
    expect(readableColour("#12345", dark.bg1, dark.inv)).toBeNull();
  });
});

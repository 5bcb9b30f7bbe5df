import { describe, expect, it } from "vitest";
import { compactHeaderWidth, draggedHeaderWidth, naturalHeaderWidth, toggledHeaderWidth } from "./headerColumnWidth";

const byChars = (t: string) => t.length * 6;

describe("header column widths", () => {
  it("natural width fits the widest name and short label within 118 and 275", () => {
    expect(naturalHeaderWidth([["Channel 1", "CH1"]], false, byChars)).toBe(118);
    // 2x4+10+5 + (20x6 + 5 + 6x6) + 5+1+5 = 195
    expect(naturalHeaderWidth([["x".repeat(20), "CH A1 "]], false, byChars)).toBe(195);
    expect(naturalHeaderWidth([["x".repeat(20), "CH A1 "]], true, byChars)).toBe(210);
    expect(naturalHeaderWidth([["x".repeat(80), "CH1"]], false, byChars)).toBe(275);
  });

  it("a drag past the compact width by more than 12 pixels collapses; a double-click brings it back", () => {
    const compact = compactHeaderWidth(["CH1", "CH10"], byChars);
    expect(compact).toBe(53);
    expect(draggedHeaderWidth(compact - 12, compact)).toBe(compact);
    expect(draggedHeaderWidth(compact - 13, compact)).toBe(0);
    expect(draggedHeaderWidth(900, compact)).toBe(400);
    expect(toggledHeaderWidth(0, compact, 160)).toBe(160);
    expect(toggledHeaderWidth(compact + 5, compact, 160)).toBe(160);
    expect(toggledHeaderWidth(160, compact, 160)).toBe(0);
  });
});

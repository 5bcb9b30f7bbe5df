import { describe, expect, it } from "vitest";
import { RowDragModel } from "./rowDragModel";

describe("row-drag preview rows", () => {
  it("trades places once the leading edge passes a neighbour's centre by more than 4 pixels, repeatedly", () => {
    const m = new RowDragModel(4, 26, false);
    m.press(26 + 13); // the second row, at its middle
    m.move(39 + 16, 0); // leading edge 26+16+26 = 68, the third row's centre 65: not by more than 4
    expect(m.order).toEqual([0, 1, 2, 3]);
    m.move(39 + 18, 0); // 70 > 69
    expect(m.order).toEqual([0, 2, 1, 3]);
    m.move(39 + 200, 0); // clamped to the picture: passes every row below
    expect(m.order).toEqual([0, 2, 3, 1]);
    m.move(0, 0);
    expect(m.order).toEqual([1, 0, 2, 3]);
  });

  it("keeps the lifted row at the pointer and glides the others; snapping puts every row in its slot", () => {
    const glide = new RowDragModel(4, 26, false);
    const snap = new RowDragModel(4, 26, true);
    for (const m of [glide, snap]) {
      m.press(39);
      m.tops(0);
      m.move(39 + 26, 0);
    }
    const g = glide.tops(16).tops;
    expect(g[1]).toBe(52); // the lifted row, at the pointer
    expect(g[2]).toBeGreaterThan(26); // on its way up from 52, not there yet
    expect(g[2]).toBeLessThan(52);
    expect(snap.tops(16).tops).toEqual([0, 52, 26, 78]);
    // Long after, the gliding row has arrived and nothing moves.
    glide.release();
    const end = glide.tops(2000);
    expect(end.tops).toEqual([0, 52, 26, 78]);
    expect(end.moving).toBe(false);
  });
});

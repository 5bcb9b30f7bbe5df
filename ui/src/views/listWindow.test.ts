import { describe, expect, test } from "vitest";
import { listWindow, windowPairs } from "./listWindow";
import { ScrollRestore } from "./scrollRestore";

describe("row window", () => {
  test.each([
    // count, client height, scroll top → visible, size, first
    [3, 240, 0, { visible: 11, size: 11, first: 0 }],
    [100000, 240, 1000 * 24, { visible: 11, size: 27, first: 992 }],
    [100000, 240, 99999 * 24, { visible: 11, size: 27, first: 100000 - 27 }],
    [0, 240, 0, { visible: 11, size: 11, first: 0 }],
  ])("%i rows in %i px scrolled to %i", (count, h, top, want) => {
    expect(listWindow(count, 24, top, h)).toMatchObject(want);
  });

  test("assumes a 960 px list before the element exists and shifts the block by the part row", () => {
    const w = listWindow(1000, 24, 24 * 20 + 10, null);
    expect(w.visible).toBe(41);
    expect(w.first).toBe(12);
    expect(w.offset).toBe(12 * 24 - (24 * 20 + 10));
  });

  test("keeps the pair of an unchanged row and replaces a changed or newly loaded one", () => {
    const a = { t: "a" };
    const b = { t: "b" };
    const first = windowPairs([], 10, [a, null, b]);
    const next = windowPairs(first, 11, [{ t: "x" }, b, a]);
    expect(next[0]).not.toBe(first[1]);
    expect(next[1]).toBe(first[2]);
    expect(next[2]).toEqual({ index: 13, row: a });
    const same = windowPairs(next, 11, [{ t: "x" }, b, a], (p, q) => p.t === q.t);
    expect(same[0]).toBe(next[0]);
  });
});

describe("scroll restoring", () => {
  const el = (scrollHeight: number, clientHeight = 200) => ({ scrollTop: 0, scrollHeight, clientHeight });

  test("a stored 5000 px with 2000 px of content goes to the end, then to 5000 once the content is there", () => {
    const r = new ScrollRestore(5000);
    const e = el(2200);
    r.resized(e);
    expect(e.scrollTop).toBe(2000);
    r.scrolled(e);
    Object.assign(e, { scrollHeight: 6000 });
    r.resized(e);
    expect(e.scrollTop).toBe(5000);
    expect(r.active).toBe(false);
  });

  test("the user scrolling in between ends the restoring", () => {
    const r = new ScrollRestore(5000);
    const e = el(2200);
    r.resized(e);
    e.scrollTop = 1500;
    r.scrolled(e);
    Object.assign(e, { scrollHeight: 6000 });
    r.resized(e);
    expect(e.scrollTop).toBe(1500);
  });
});

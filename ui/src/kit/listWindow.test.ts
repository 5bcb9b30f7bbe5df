import { describe, expect, test } from "vitest";
import { MAX_INNER_PX, contentTop, innerHeight, listWindow, scrollFor, stuckAtEnd, windowPairs } from "./listWindow";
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

  test.each([
    // count, scroll top → size: a short list keeps every row in the page wherever it is scrolled
    [3, 0, 11],
    [200, 0, 200],
    [200, 150 * 24, 200],
  ])("every row in the page: %i rows scrolled to %i px give a window of %i from the first", (count, top, size) => {
    expect(listWindow(count, 24, top, 240, Infinity)).toMatchObject({ visible: 11, size, first: 0 });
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

describe("a list taller than its inner element", () => {
  const H = 600;
  const big = 10_000_000 * 24;
  const room = MAX_INNER_PX - H;
  const vroom = big - H;

  test("a list that fits keeps its height and scrolls 1:1 whatever moved it", () => {
    expect(innerHeight(24000)).toBe(24000);
    expect(contentTop(500, 0, 0, 24000, H, false)).toBe(500);
    expect(contentTop(500, 0, 0, 24000, H, true)).toBe(500);
    expect(scrollFor(700, 24000, H)).toBe(700);
    expect(stuckAtEnd(24000 - H, 100, 24000, H)).toBe(false);
  });

  test.each([
    // scroll, previous scroll, previous top, stepped → top
    ["a step moves the rows by its length", 1000, 400, 5_000_000, true, 5_000_600],
    ["a step does not pass the end", room, room - 10, vroom - 4, true, vroom],
    ["a step does not pass the start", 0, 50, 20, true, 0],
    ["the bar at the start", 0, 5000, 123_456, false, 0],
    ["the bar at the end", room, 5000, 123_456, false, vroom],
    ["the bar from the start to the middle", room / 2, 0, 0, false, vroom / 2],
    ["the bar down maps the way left to the end", 100 + (room - 100) / 2, 100, 1_000_000, false, 1_000_000 + (vroom - 1_000_000) / 2],
    ["the bar up maps the way left to the start", 50, 100, 1_000_000, false, 500_000],
    ["no move keeps the rows", 777, 777, 31_000, false, 31_000],
  ])("%s", (_, scroll, prevScroll, prevTop, stepped, want) => {
    expect(innerHeight(big)).toBe(MAX_INNER_PX);
    expect(contentTop(scroll, prevScroll, prevTop, big, H, stepped)).toBeCloseTo(want, 3);
  });

  test("the bar dragged from anywhere moves the rows the same way and never back", () => {
    let s = 300;
    let t = 9_000_000;
    for (const to of [1000, 5_000_000, 14_000_000, room, 8_000_000, 10, 0]) {
      const n = contentTop(to, s, t, big, H, false);
      expect(Math.sign(n - t)).toBe(Math.sign(to - s));
      [s, t] = [to, n];
    }
    expect(t).toBe(0);
  });

  test("the bar's place for an offset, and a step that left the bar stuck at an end", () => {
    expect(scrollFor(vroom / 4, big, H)).toBe(Math.round(room / 4));
    expect(scrollFor(vroom * 2, big, H)).toBe(room);
    expect(stuckAtEnd(room, vroom - 24, big, H)).toBe(true);
    expect(stuckAtEnd(0, 24, big, H)).toBe(true);
    expect(stuckAtEnd(room, vroom, big, H)).toBe(false);
    expect(stuckAtEnd(room / 2, 24, big, H)).toBe(false);
  });
});

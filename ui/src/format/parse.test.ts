import { describe, expect, it } from "vitest";
import { filterTextInvalid, parseCount, parseRange, parseTime, rowFilterKey, sameRowFilter, spanInWindow, toRowFilter, type FilterTexts } from "./parse";

describe("time texts", () => {
  it.each([
    ["200 us", 0.0002],
    ["200us", 0.0002],
    ["1 MS", 0.001],
    ["1.5 s", 1.5],
    ["  64 ms ", 0.064],
    ["2", 2],
    [".5 ns", 0.5e-9],
    ["3 µs", 3e-6],
    ["3 μs", 3e-6],
    ["1e-3", 0.001],
    ["2 min", 120],
    ["1 H", 3600],
    ["-4 ms", -0.004],
  ])("%s", (text, value) => {
    expect(parseTime(text)).toBeCloseTo(value, 15);
  });

  it.each(["", "ms", "1 sec", "1..2", "1 2", "abc", "1 kHz"])("%s is no time", (text) => {
    expect(parseTime(text)).toBeNaN();
  });
});

describe("count texts", () => {
  it.each([
    ["1.5 kSa", 1500],
    ["2000", 2000],
    ["3M", 3e6],
    ["2 G samples", 2e9],
    ["1 T", 1e12],
    ["7 SAMPLE", 7],
    ["10sa", 10],
  ])("%s", (text, value) => {
    expect(parseCount(text)).toBe(value);
  });

  it.each(["1.5 KSa", "1 m", "", "Sa", "2 g"])("%s is no count", (text) => {
    expect(parseCount(text)).toBeNaN();
  });
});

describe("ranges", () => {
  it.each([
    ["", { min: null, max: null }],
    ["5 ms..1 ms", { min: 0.001, max: 0.005 }],
    [">1 ms", { min: 0.001, max: null }],
    [">=1 ms", { min: 0.001, max: null }],
    ["1 ms", { min: 0.001, max: null }],
    ["<200 ms", { min: null, max: 0.2 }],
    ["<= 2 s", { min: null, max: 2 }],
  ])("%s", (text, range) => {
    expect(parseRange(text, parseTime)).toEqual(range);
  });

  it.each(["1 ms..", "..1 ms", "<", ">x", "a..b"])("%s is invalid", (text) => {
    expect(parseRange(text, parseTime)).toBeNull();
  });
});

describe("filters", () => {
  const texts = (over: Partial<FilterTexts>): FilterTexts => ({
    title: "",
    content: "",
    sources: [],
    channels: [],
    from: "",
    to: "",
    duration: "",
    ...over,
  });

  it("turns times into samples at the rate", () => {
    const f = toRowFilter(texts({ from: "1 ms", to: "2.5 us", duration: "10 us..1 ms", sources: [3] }), 1e6, false);
    expect(f).toEqual({
      title: "",
      content: "",
      sources: [3],
      channels: [],
      from: 1000,
      to: 3,
      dur_min: 10,
      dur_max: 1000,
    });
  });

  it("reads counts in state mode", () => {
    const f = toRowFilter(texts({ from: "1.5 kSa", duration: "<2 kSa" }), 0, true);
    expect([f.from, f.to, f.dur_min, f.dur_max]).toEqual([1500, null, null, 2000]);
  });

  it("gives no bound at a sample rate of 0 although the text is valid", () => {
    const f = toRowFilter(texts({ from: "1 ms" }), 0, false);
    expect(f.from).toBeNull();
    expect(filterTextInvalid("from", "1 ms", false)).toBe(false);
  });

  it("marks unreadable texts invalid", () => {
    expect(filterTextInvalid("from", "soon", false)).toBe(true);
    expect(filterTextInvalid("duration", "1 ms..", false)).toBe(true);
    expect(filterTextInvalid("duration", "1 KSa", true)).toBe(true);
    expect(filterTextInvalid("to", "  ", true)).toBe(false);
  });

  it("compares filters by their eight fields", () => {
    const a = toRowFilter(texts({ sources: [1, 2] }), 1, false);
    const b = { ...a, sources: [1, 2] };
    expect(sameRowFilter(a, b)).toBe(true);
    expect(sameRowFilter(a, { ...a, sources: [12] })).toBe(false);
    expect(rowFilterKey(a)).toBe("  1,2     ");
  });

  it("keeps spans that overlap the window", () => {
    expect(spanInWindow(0, 10, 10, null)).toBe(true);
    expect(spanInWindow(0, 9, 10, null)).toBe(false);
    expect(spanInWindow(11, 12, null, 10)).toBe(false);
    expect(spanInWindow(12, 5, 6, 20)).toBe(true);
  });
});

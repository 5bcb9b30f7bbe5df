import { describe, expect, it } from "vitest";
import { LOG_ERROR, curveScale, curveTicks, curveY, readoutText, toScale, valueText } from "./curveScale";

describe("curve scale", () => {
  it.each([
    { name: "known range", desc: { min: 0, max: 10 }, view: {}, want: { lo: 0, hi: 10, log: false, error: null } },
    { name: "no maximum: one unit from the minimum", desc: { min: 5, max: null }, view: {}, want: { lo: 5, hi: 6, log: false, error: null } },
    { name: "no range at all", desc: { min: null, max: null }, view: {}, want: { lo: 0, hi: 1, log: false, error: null } },
    { name: "a maximum below the minimum", desc: { min: 3, max: 1 }, view: {}, want: { lo: 3, hi: 4, log: false, error: null } },
    {
      name: "zoom 64 shows the middle 1/64",
      desc: { min: 0, max: 64 },
      view: { zoom: 64, center: 0.5 },
      want: { lo: 31.5, hi: 32.5, log: false, error: null },
    },
    {
      name: "zoom beyond 64 and a centre off the end",
      desc: { min: 0, max: 8 },
      view: { zoom: 500, center: 2 },
      want: { lo: 7.875, hi: 8, log: false, error: null },
    },
    { name: "log of 1..1000", desc: { min: 1, max: 1000 }, view: { log: true }, want: { lo: 0, hi: 3, log: true, error: null } },
    { name: "log of a curve reaching 0", desc: { min: 0, max: 5 }, view: { log: true }, want: { lo: 0, hi: 5, log: false, error: LOG_ERROR } },
  ])("$name", ({ desc, view, want }) => {
    const s = curveScale(desc, view);
    expect(s.lo).toBeCloseTo(want.lo, 9);
    expect(s.hi).toBeCloseTo(want.hi, 9);
    expect(s.log).toBe(want.log);
    expect(s.error).toBe(want.error);
  });

  it("maps values into the band with 3 pixels of margin, and breaks on missing logarithms", () => {
    const s = { lo: 0, hi: 10, log: false };
    expect(curveY(s, 10, 100, 46)).toBe(103);
    expect(curveY(s, 0, 100, 46)).toBe(143);
    expect(toScale({ log: true }, 100)).toBe(2);
    expect(toScale({ log: true }, 0)).toBeNaN();
    expect(toScale({ log: true }, -3)).toBeNaN();
  });

  it.each([
    { lo: 0, hi: 10, log: false, sigH: 100, labels: ["10", "8", "6", "4", "2", "0"] },
    { lo: 0, hi: 1, log: false, sigH: 60, labels: ["1.0", "0.5", "0.0"] },
    { lo: -0.3, hi: 0.3, log: false, sigH: 36, labels: ["0.2", "0.0", "-0.2"] },
    { lo: 0, hi: 2e5, log: false, sigH: 100, labels: ["2.0e+5", "1.5e+5", "1.0e+5", "50000", "0"] },
    { lo: 0, hi: 3, log: true, sigH: 100, labels: ["1000", "100", "10", "1"] },
    { lo: 0, hi: 1, log: true, sigH: 100, labels: ["10", "9", "8", "7", "6", "5", "4", "3", "2", "1"] },
    { lo: 5, hi: 6, log: true, sigH: 100, labels: ["1e6", "9e5", "8e5", "7e5", "6e5", "5e5", "4e5", "3e5", "2e5", "1e5"] },
    { lo: -2, hi: 6, log: true, sigH: 100, labels: ["1e6", "1e5", "10000", "1000", "100", "10", "1", "0.1", "0.01"] },
  ])("ticks of [$lo, $hi] (log $log)", ({ sigH, labels, ...s }) => {
    const t = curveTicks(s, sigH).filter((x) => x.label !== null);
    expect(t.map((x) => x.label)).toEqual(labels);
    for (let i = 1; i < t.length; i++) expect(t[i].value).toBeLessThan(t[i - 1].value);
  });

  it("falls back to linear ticks on the values when a log range holds fewer than 3", () => {
    const t = curveTicks({ lo: 0.1, hi: 0.5, log: true }, 60);
    expect(t.length).toBeGreaterThanOrEqual(3);
    expect(t.every((x) => x.value >= 0.1 && x.value <= 0.5)).toBe(true);
    expect(t.map((x) => x.label)).toContain("2.0");
  });

  it("writes values and read-outs", () => {
    expect(valueText(0, 2)).toBe("0.00");
    expect(valueText(123456, 0)).toBe("1.2e+5");
    expect(valueText(0.00001, 6)).toBe("1.0e-5");
    expect(readoutText(3.14159, { lo: 0, hi: 10, log: false }, "V")).toBe("3.1 V");
    expect(readoutText(3.14159, { lo: 0, hi: 0.5, log: false }, "")).toBe("3.142");
    expect(readoutText(250, { lo: 0, hi: 3, log: true }, "Hz")).toBe("250 Hz");
  });
});

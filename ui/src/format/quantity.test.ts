import { describe, expect, it } from "vitest";
import {
  formatFrequency,
  formatLongDuration,
  formatNanos,
  formatSampleCount,
  formatSamplesShort,
  formatSeconds12,
  formatTime,
  formatTimeAuto,
  formatTimeGrouped,
  formatTimePair,
  roundHalfUp,
  rulerStepLabel,
} from "./quantity";

const NB = "\u00a0";

describe("times", () => {
  it.each([
    [0, 4, "0 s"],
    [0.00123, 4, "1.23 ms"],
    [0.0009998, 4, "999.8 µs"],
    [0.0009999, 4, "0.9999 ms"],
    [0.00099995, 4, "1 ms"],
    [0.0009998, 3, "1.00e+3 µs"],
    [5000, 3, "5.00e+3 s"],
    [-0.5, 4, "-500 ms"],
    [1e-12, 4, "0.001 ns"],
    [2.5, 4, "2.5 s"],
  ])("%s s with %i digits reads %s", (v, n, text) => {
    expect(formatTime(v, n)).toBe(text);
  });

  it("groups digits on both sides of the point", () => {
    expect(formatTimeGrouped(1.2345678, 8)).toBe(`1.234${NB}567${NB}8 s`);
    expect(formatTimeGrouped(123.4567, 7)).toBe(`123.456${NB}7 s`);
  });

  it("picks the precision from the sample rate", () => {
    // 1.2 ms at 1 MS/s: three decades above the period, so 7 digits.
    expect(formatTimeAuto(0.0012, 1e6)).toBe("1.2 ms");
    expect(formatTimeAuto(0.001204, 1e9)).toBe(`1.204 ms`);
    expect(formatTimeAuto(1.0000001, 1e9)).toBe(`1.000${NB}000${NB}1 s`);
    expect(formatTimeAuto(0, 1e9)).toBe("0 s");
  });

  it.each([
    [7200, "2 h"],
    [5400, "1.5 h"],
    [36000, "10 h"],
    [90, "1.5 min"],
    [59, "59 s"],
    [0.0123, "12.3 ms"],
  ])("long duration %s", (v, text) => {
    expect(formatLongDuration(v)).toBe(text);
  });

  it("writes seconds with 12 decimals", () => {
    expect(formatSeconds12(0.001204)).toBe(`0.001${NB}204 s`);
    expect(formatSeconds12(2)).toBe("2 s");
  });

  it("writes a pair of times in the unit of the second", () => {
    expect(formatTimePair(0.25, 1.5)).toBe("0.3 / 1.5 s");
    expect(formatTimePair(0.0002, 0.002)).toBe("0.2 / 2.0 ms");
    expect(formatTimePair(1e-9, 5e-8)).toBe("1.0 / 50.0 ns");
  });

  it.each([
    [0, 0, "0"],
    [1500, 0, "1.5 µs"],
    [1500, 3, "2 µs"],
    [12, 0, "12 ns"],
    [2_500_000_000, 0, "2.5 s"],
    [1_234_567, -3, `1.234${NB}567 ms`],
  ])("%s ns at resolution 10^%i reads %s", (ns, t, text) => {
    expect(formatNanos(ns, t)).toBe(text);
  });

  it.each([
    [0, 1, "+1 ns"],
    [1, 2, "+20 ns"],
    [2, 5, "+500 ns"],
    [3, 1, "+1 µs"],
    [10, 1, "+10 s"],
    [12, 2, "+2000 s"],
  ])("ruler step 10^%i ns x %i is %s", (k, m, text) => {
    expect(rulerStepLabel(k, m)).toBe(text);
  });
});

describe("counts, rates and frequencies", () => {
  it("groups sample counts", () => {
    expect(formatSampleCount(1234567)).toBe(`1${NB}234${NB}567 Sa`);
    expect(formatSampleCount(999.5)).toBe(`1${NB}000 Sa`);
  });

  it.each([
    [999, "999 Sa"],
    [1000, "1 kSa"],
    [1500, "1.5 kSa"],
    [2_000_000_000, "2 GSa"],
    [12_345_678, "12.35 MSa"],
    [3e12, "3 TSa"],
  ])("short count %s", (v, text) => {
    expect(formatSamplesShort(v)).toBe(text);
  });

  it.each([
    [1500, "1.5 kHz"],
    [250e6, "250 MHz"],
    [50, "50 Hz"],
    [1234.5678, "1.235 kHz"],
  ])("frequency %s", (v, text) => {
    expect(formatFrequency(v)).toBe(text);
  });

  it("rounds halves up", () => {
    expect([roundHalfUp(2.5), roundHalfUp(-2.5), roundHalfUp(-2.6)]).toEqual([3, -2, -3]);
  });
});

import { describe, expect, it } from "vitest";
import { clampedNumber, isHost, isPort } from "./numbers";
import { autosaveWanted } from "./serverSettings";

describe("number fields", () => {
  it.each([
    ["70000", 0, 65535, 0, 65535],
    ["", 0, 65535, 0, 0],
    ["abc", 0, 65535, 0, 0],
    ["-3", 0, 65535, 0, 0],
    ["0.25", 1, 120, 5, 1],
    ["", 1, 120, 5, 5],
    ["99999", 1, 16384, 512, 16384],
    [" 8080 ", 0, 65535, 0, 8080],
  ] as const)("%s in %d..%d (fallback %d) gives %d", (text, lo, hi, fb, want) => {
    expect(clampedNumber(text, lo, hi, fb)).toBe(want);
  });

  it("sends a quarter-minute autosave as 60 seconds once clamped", () => {
    expect(autosaveWanted(true, clampedNumber("0.25", 1, 120, 5), 512).interval_s).toBe(60);
  });

  it("tells ports from other numbers", () => {
    expect([0, 1, 4911, 65535, 65536, 80.5].map(isPort)).toEqual([false, true, true, true, false, false]);
  });
});

describe("host check", () => {
  it.each([
    ["192.168.1.20", true],
    ["lab-bench.local", true],
    ["::1", true],
    ["[fe80::1]", true],
    ["  bench  ", true],
    ["", false],
    ["bench/../x", false],
    ["user@bench", false],
    ["bench:4911", false],
    ["two words", false],
    ["-bad", false],
  ] as const)("%s is a host: %s", (h, ok) => expect(isHost(h)).toBe(ok));
});

import { describe, expect, test } from "vitest";
import { initialDeviceConfig } from "../../viewmodel/deviceConfig";
import { applyPeriods, chooseOperation, defaultPeriods, fitPeriods, periodsFit, roundMemory } from "./memoryFit";
import { DEMO_CAPS } from "./demoCaps.fixture";

const M = 1_000_000;

describe("memory fitting", () => {
  test.each([
    [1001, 1000],
    [1002, 1004],
    [-7, 0],
    [M + 50, M],
  ])("rounds %d to %d", (v, want) => expect(roundMemory(v, M)).toBe(want));

  test.each([
    // operation, moved slider, (c, g) in, (c, g) out
    ["capture", "capture", [0, 500], [4, 0]],
    ["generation", "generator", [300, 0], [0, 4]],
    ["mixed", "generator", [500_000, 700_000], [500_000, 500_000]],
    ["mixed", "capture", [300_000, 500_000], [300_000, 300_000]],
    ["mixed", "capture", [900_000, 200_000], [900_000, 100_000]],
    ["mixed", "capture", [M, 4], [M - 4, 4]],
    ["mixed", "generator", [0, 0], [4, 4]],
    ["mixed", "generator", [900_000, 300_000], [700_000, 300_000]],
  ] as const)("%s, %s slider: %j gives %j", (op, moved, [c, g], [wc, wg]) => {
    expect(fitPeriods(op, { capture: c, generator: g }, M, moved)).toEqual({ capture: wc, generator: wg });
  });

  test.each([
    ["capture", [M, 0]],
    ["generation", [0, M]],
    ["mixed", [500_000, 500_000]],
  ] as const)("reset to default for %s", (op, [c, g]) => expect(defaultPeriods(op, M)).toEqual({ capture: c, generator: g }));

  test.each([
    ["capture", [M, 0], true],
    ["capture", [M, 4], false],
    ["capture", [0, 0], false],
    ["generation", [0, 8], true],
    ["generation", [4, 8], false],
    ["mixed", [8, 8], true],
    ["mixed", [4, 8], false],
    ["mixed", [600_000, 500_000], false],
  ] as const)("OK for %s %j: %s", (op, [c, g], ok) => expect(periodsFit(op, { capture: c, generator: g }, M)).toBe(ok));

  test("choosing an operation sets the shares it starts with", () => {
    const base = { ...initialDeviceConfig(M, 50e6, DEMO_CAPS["curlew-2"], 4), generatorLoop: true };
    const mixed = chooseOperation(base, "mixed", M);
    expect([mixed.samples, mixed.generatorSamples, mixed.generatorLoop]).toEqual([500_000, 500_000, false]);
    const gen = chooseOperation({ ...mixed, generatorLoop: true }, "generation", M);
    expect([gen.samples, gen.generatorSamples, gen.generatorLoop]).toEqual([500_000, M, true]);
    const cap = chooseOperation(gen, "capture", M);
    expect([cap.samples, cap.generatorSamples, cap.generatorLoop]).toEqual([M, 0, false]);
    // Applying in generation keeps the capture length.
    expect(applyPeriods(gen, { capture: 0, generator: 4000 }, true).samples).toBe(500_000);
  });
});

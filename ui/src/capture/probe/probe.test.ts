import { describe, expect, test } from "vitest";
import { chooseModel, commonValue, customMarked, draftResult, initialModel, openDraft, presetMarked, setThreshold } from "./probeDraft";
import { pasteOnto, readClip } from "./probeClipboard";
import { applyProbe, adoptDetected } from "./applyProbe";
import { snapToGrid, wheelStep, millivolts, type ThresholdRange } from "./thresholdRange";
import { defaultCapabilities } from "../../control/control";
import { customThreshold } from "../../viewmodel/deviceConfig";
import { probeModel, pullNote, PROBE_MODELS } from "./probeModels";
import type { InputSettings } from "./inputSettings";

const range: ThresholdRange = {
  min: 0,
  max: 3,
  step: 0.025,
  presets: [
    { logic: 1.8, threshold: 0.9 },
    { logic: 3.3, threshold: 1.65 },
  ],
};

describe("probe dialog draft", () => {
  test("a Q712 whose nine thresholds agree shows the common value and marks the preset; one change makes it per channel", () => {
    const d = openDraft("Q712", 1.65, Array(9).fill(1.65), []);
    expect(commonValue(d)).toBe(1.65);
    expect(presetMarked(d, range.presets[1])).toBe(true);
    expect(customMarked(d, range.presets)).toBe(false);
    const e = setThreshold(d, 3, 1.2);
    expect(presetMarked(e, range.presets[1])).toBe(false);
    expect(customMarked(e, range.presets)).toBe(false);
    expect(commonValue(e)).toBe(1.65);
  });

  test("missing thresholds default to the common one and missing pulls to down", () => {
    const d = openDraft("Q710", 0.9, [1.0], ["up"]);
    expect(d.thresholds).toEqual([1.0, ...Array(8).fill(0.9)]);
    expect(d.pulls).toEqual(["up", ...Array(8).fill("down")]);
  });

  test("Q711 to Q710 turns none into down; a non-per-channel model evens the thresholds", () => {
    const d = setThreshold(openDraft("Q712", 1.65, [], ["none", "up", "none"]), 2, 0.5);
    const e = chooseModel(chooseModel(d, "Q711"), "Q710");
    expect(e.pulls.slice(0, 3)).toEqual(["down", "up", "down"]);
    expect(new Set(e.thresholds)).toEqual(new Set([1.65]));
    expect(draftResult(e)).toMatchObject({ model: "Q710", common: 1.65 });
  });

  test("initial model: configured, else known detected, else Q710; the start flow prefers the detected one", () => {
    const cases: [string | null, string | null, boolean, string][] = [
      ["Q711", "Q712", false, "Q711"],
      [null, "Q712", false, "Q712"],
      [null, "UNKNOWN", false, "Q710"],
      ["Q711", "Q712", true, "Q712"],
      ["Q711", null, true, "Q711"],
    ];
    for (const [c, det, first, want] of cases) expect(initialModel(c, det, first)).toBe(want);
  });

  test("the pull notes", () => {
    expect(pullNote(probeModel("Q710")!)).toBe("The pull-up and pull-down resistors are 10 kΩ.");
    expect(pullNote(probeModel("Q712")!)).toBe('The pull-up and pull-down resistors are 10 kΩ. "None" leaves the 1 MΩ pull-down of the input stage.');
    expect(PROBE_MODELS.map((m) => m.name)).toEqual(["Q710", "Q711", "Q712"]);
  });
});

describe("threshold grid", () => {
  test("snap, wheel and millivolts", () => {
    expect(snapToGrid(1.2371, range)).toBe(1.225);
    expect(snapToGrid(1.2378, range)).toBe(1.25);
    expect(snapToGrid(-1, range)).toBe(0);
    expect(snapToGrid(9, range)).toBe(3);
    expect(wheelStep(1.65, 1, range)).toBe(1.675);
    expect(wheelStep(0.01, -1, range)).toBe(0);
    expect(wheelStep(3, 1, range)).toBe(3);
    expect(millivolts(1.675)).toBe(1675);
  });
  test.each([
    ["no range", null, null],
    ["bounds upside down", { min: 2, max: 1, step: 0.1, presets: [] }, null],
    ["a bound that is no finite number", { min: null, max: 1, step: 0.1, presets: [] }, null],
    [
      "no step, and a preset that is no finite number",
      {
        min: 0,
        max: 3,
        step: null,
        presets: [
          { logic: 1.8, threshold: null },
          { logic: 3.3, threshold: 1.65 },
        ],
      },
      { min: 0, max: 3, step: 0.001, presets: [{ logic: 3.3, threshold: 1.65 }] },
    ],
  ])("the device's range, %s", (_, custom_threshold, want) => {
    expect(customThreshold({ ...defaultCapabilities(), custom_threshold })).toEqual(want);
  });
});

describe("paste", () => {
  test("a Q712 configuration onto a Q710 port takes the first threshold and keeps the pulls Q710 offers", () => {
    const clip = { model: "Q712", thresholds: [1.2, 0.5, 2.0], pulls: ["none", "up", "down"] };
    const p = pasteOnto(clip, "Q710", 9, range);
    expect(p.thresholds).toEqual(Array(9).fill(1.2));
    expect(p.pulls).toEqual([
      "down",
      "up",
      "down",
      ...Array(6)
        .fill("none")
        .map(() => "down"),
    ]);
  });

  test("per-channel targets take entry k, missing entries fall back to entry 0, values are snapped and clamped", () => {
    const p = pasteOnto({ model: "Q712", thresholds: [1.01, 7], pulls: ["up"] }, "Q712", 4, range);
    expect(p.thresholds).toEqual([1, 3, 1, 1]);
    expect(p.pulls).toEqual(["up", "up", "up", "up"]);
    expect(pasteOnto({ model: "Q712", thresholds: [], pulls: [] }, "Q712", 2, range)).toEqual({ thresholds: [0, 0], pulls: ["down", "down"] });
  });

  test("clipboard values that are not numbers or pulls are dropped or replaced, like typed ones", () => {
    const c = readClip({ model: "Q711", thresholds: ["1.2", NaN, 0.9], pulls: ["sideways", 3] })!;
    expect(c.thresholds).toEqual([0.9]);
    expect(pasteOnto(c, "Q711", 2, range).pulls).toEqual(["down", "down"]);
    expect(readClip({ model: "Q711" })).toBeNull();
    expect(readClip("Q711")).toBeNull();
  });
});

describe("applying to the settings", () => {
  const base: InputSettings = {
    operation: "capture",
    logicLevels: [1.65, 1.65],
    channelThresholds: Array(18).fill(1.65),
    pulls: Array(18).fill("down"),
    channelIo: [],
    differential: [],
    industrialInputs: [],
  };
  test("port 1 writes entry 1 of the levels and channels 9 to 17 only", () => {
    const r = { model: "Q712", common: 0.9, thresholds: [0.5, ...Array(8).fill(0.9)], pulls: Array(9).fill("up") as "up"[] };
    const s = applyProbe(base, 1, r);
    expect(s.logicLevels).toEqual([1.65, 0.9]);
    expect(s.channelThresholds.slice(0, 9)).toEqual(Array(9).fill(1.65));
    expect(s.channelThresholds.slice(9)).toEqual(r.thresholds);
    expect(s.pulls.slice(9)).toEqual(Array(9).fill("up"));
    expect(base.pulls[9]).toBe("down");
  });
  test("a known detected probe fills a port without a model; unknown ones and configured ports stay", () => {
    const known = (m: string) => !!probeModel(m);
    expect(adoptDetected({ "1": "Q710" }, ["Q711", "Q712", "UNKNOWN", null], known)).toEqual({ "0": "Q711", "1": "Q710" });
  });
});

describe("start check", () => {
  test("an unknown probe refuses the start; a mismatch names both models; demo devices pass", async () => {
    const { probeStartProblem } = await import("./startCheck");
    const names = ["Probe A", "Probe B"];
    expect(probeStartProblem(names, null, {})).toBeNull();
    expect(probeStartProblem(names, [null, "UNKNOWN"], {})).toEqual({
      port: 1,
      text: "Probe B carries a probe this version of Quarvel does not know. Update Quarvel to use it, or unplug that probe.",
      configure: false,
    });
    expect(probeStartProblem(names, ["Q711"], { "0": "Q710" })?.text).toBe(
      "Probe A is configured as a Q710, but it carries a Q711. Configure it for the probe that is plugged in, or plug in a Q710.",
    );
    expect(probeStartProblem(names, ["Q711", null], { "0": "Q711" })).toBeNull();
  });
});

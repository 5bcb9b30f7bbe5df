import { describe, expect, test } from "vitest";
import { DEFAULT_TIMING, achievedTime, counterClock, formatAchieved, longestTime } from "./counter";
import { dropText, fitForCard, fitTrigger } from "./fitPaste";
import { addStep, deleteStep, definitionOf, draftsFrom, moveStep, portChannels, setCell } from "./editorModel";
import { preTriggerLimit, preTriggerWarning } from "./preTrigger";
import { defaultTriggerConfig, readTriggerDef, type StepCell, type TriggerDef } from "../../viewmodel/triggerConfig";
import { allTimeConstraints, captureTriggerText, triggerSummary } from "../../viewmodel/triggerTexts";
import { triggerProblems } from "./validate";
import { defaultCapabilities } from "../../control/control";

const step = (cells: StepCell[], t_min: number | null = null, t_max: number | null = null) => ({ cells, t_min, t_max });
const pulse = (min: number | null, max: number | null): TriggerDef => ({ kind: "pulse", channel: 0, polarity: "high", min_width: min, max_width: max });

describe("trigger editor validation", () => {
  test.each([
    ["logic without a channel", { kind: "logic", channels: [] }, ["Select at least one channel."]],
    ["logic with one", { kind: "logic", channels: [2] }, []],
    ["pulse min 2 ms, max 1 ms", pulse(2e-3, 1e-3), ["The minimum pulse width must be shorter than the maximum."]],
    ["pulse min equal to max", pulse(1e-3, 1e-3), ["The minimum pulse width must be shorter than the maximum."]],
    ["pulse with the minimum unset", pulse(null, 1e-3), []],
    ["pulse with the maximum unset", pulse(2e-3, null), []],
    [
      "steps, all three faults, in order",
      { kind: "steps", steps: [step(["x", "x"]), step(["rise", "fall"], 2e-6, 1e-6)] },
      ["A step cannot be empty.", "A step can only contain one edge (↗ or ↘).", "T min must be shorter than T max."],
    ],
    ["steps that hold", { kind: "steps", steps: [step(["1", "rise"]), step(["0", "x"], 1e-6, 1e-3)] }, []],
    ["edge", { kind: "edge", channel: 0, edge: "rising" }, []],
  ] as [string, TriggerDef, string[]][])("%s", (_, def, want) => expect(triggerProblems(def)).toEqual(want));
});

describe("trigger counter", () => {
  test("1 µs at 250 MHz, 9 delta bits, 16 divider bits: exact and not saturated", () => {
    const clock = counterClock(1e-6, DEFAULT_TIMING);
    expect(clock).toBe(250_000_000);
    expect(achievedTime(1e-6, clock, DEFAULT_TIMING)).toEqual({ time: 1e-6, saturated: false });
  });

  test("a T max of 1 s saturates at the slowest clock", () => {
    const clock = counterClock(1, DEFAULT_TIMING);
    expect(clock).toBe(3814);
    const a = achievedTime(1, clock, DEFAULT_TIMING);
    expect(a.saturated).toBe(true);
    expect(formatAchieved(a.time)).toBe("134 ms");
  });

  test("the longest time of a definition picks the clock; none gives the base clock", () => {
    expect(longestTime({ kind: "steps", steps: [step(["1"]), step(["0"], 1e-6, null), step(["1"], null, 5e-3)] })).toBe(5e-3);
    expect(counterClock(0, DEFAULT_TIMING)).toBe(250_000_000);
    expect(achievedTime(1e-12, 250e6, DEFAULT_TIMING).saturated).toBe(true);
  });

  test.each([
    [0, "0 s"],
    [1.5e-3, "1.5 ms"],
    [2.048e-6, "2.048 µs"],
    [4e-9, "4 ns"],
    [4e-10, "400 ps"],
  ])("reads %d as %s", (v, want) => expect(formatAchieved(v)).toBe(want));
});

describe("fitting a copied trigger", () => {
  const labels16: Record<number, string> = Object.fromEntries(Array.from({ length: 16 }, (_, i) => [i, `CH${i + 1}`]));
  const cells = (set: Record<number, StepCell>): StepCell[] => Array.from({ length: 16 }, (_, i) => set[i] ?? "x");

  test("a multistep trigger that only uses channels 10 to 16 cannot go on 9 channels", () => {
    const def: TriggerDef = { kind: "steps", steps: [step(cells({ 9: "1", 12: "rise" })), step(cells({ 15: "0" }), 1e-6)] };
    expect(fitTrigger({ def, labels: labels16 }, 9, false)).toEqual({
      ok: false,
      reason: "The copied trigger only watches channels this device does not have.",
    });
  });

  test("the others are cut, each dropped label named once", () => {
    const def: TriggerDef = { kind: "steps", steps: [step(cells({ 0: "1", 10: "rise" })), step(cells({ 10: "0", 9: "1" }), 1e-6)] };
    const r = fitTrigger({ def, labels: labels16 }, 9, false);
    if (!r.ok) throw new Error(r.reason);
    expect(r.dropped).toEqual(["CH10", "CH11"]);
    expect(dropText(r.dropped, 9)).toBe("CH10, CH11 were dropped: this device has 9 channels.");
    expect(r.def.kind === "steps" && r.def.steps.map((s) => s.cells.length)).toEqual([9, 9]);
    expect(r.def.kind === "steps" && r.def.steps[1].t_min).toBe(1e-6);
  });

  test.each([
    [{ kind: "edge", channel: 11, edge: "rising" }, 9, false, { ok: false, reason: "The copied trigger watches CH12, which this device does not have." }],
    [{ kind: "ext", edge: "rising", impedance: "50ohm" }, 9, false, { ok: false, reason: "This device has no TRIG IN input." }],
    [{ kind: "logic", channels: [1, 12] }, 9, false, { ok: true, def: { kind: "logic", channels: [1] }, dropped: ["CH13"] }],
    [{ kind: "logic", channels: [12] }, 9, false, { ok: false, reason: "The copied trigger only watches channels this device does not have." }],
    [{ kind: "none" }, 4, false, { ok: true, def: { kind: "none" }, dropped: [] }],
  ] as [TriggerDef, number, boolean, unknown][])("%j on %d channels", (def, n, trigIn, want) =>
    expect(fitTrigger({ def, labels: labels16 }, n, trigIn)).toEqual(want),
  );

  test("a paste onto the card is checked like a typed definition and changes nothing when it fails", () => {
    expect(fitForCard({ def: { kind: "logic", channels: [] }, labels: {} }, 9, false)).toEqual({ ok: false, reason: "Select at least one channel." });
    expect(fitForCard({ def: pulse(2e-3, 1e-3), labels: {} }, 9, false)).toEqual({
      ok: false,
      reason: "The minimum pulse width must be shorter than the maximum.",
    });
    expect(fitForCard({ def: { kind: "edge", channel: 1.5, edge: "rising" } as TriggerDef, labels: {} }, 9, false)).toEqual({
      ok: false,
      reason: "The copied trigger cannot be read.",
    });
    expect(fitForCard({ def: pulse(1e-3, 2e-3), labels: {} }, 9, false).ok).toBe(true);
  });

  test("a pasted text is read like a typed definition", () => {
    expect(readTriggerDef({ kind: "pulse", channel: 2, polarity: "low", min_width: 1e-6, max_width: null })).not.toBeNull();
    expect(readTriggerDef({ kind: "pulse", channel: 2, polarity: "sideways", min_width: 1e-6, max_width: null })).toBeNull();
    expect(readTriggerDef({ kind: "steps", steps: [{ cells: ["1", "maybe"] }] })).toBeNull();
    expect(readTriggerDef({ kind: "edge", channel: -1, edge: "rising" })).toBeNull();
    expect(readTriggerDef({ kind: "logic", channels: [3, 1, 3] })).toEqual({ kind: "logic", channels: [1, 3] });
  });
});

describe("trigger texts", () => {
  const label = (i: number) => (i < 9 ? `CH${i + 1}` : `CH B${i - 8}`);
  test.each([
    [{ kind: "none" }, "Not set"],
    [{ kind: "edge", channel: 0, edge: "rising" }, "Edge: CH1 rising"],
    [{ kind: "logic", channels: [] }, "Logic change: no channel"],
    [{ kind: "logic", channels: [0, 1, 2, 3] }, "Logic change: all channels"],
    [{ kind: "logic", channels: [0, 9] }, "Logic change: CH1, B1"],
    [pulse(null, null), "Pulse: CH1 high"],
    [{ kind: "steps", steps: [step(["1"])] }, "Multistep: 1 step"],
    [{ kind: "steps", steps: [step(["1"]), step(["0"])] }, "Multistep: 2 steps"],
    [{ kind: "ext", edge: "falling", impedance: "100k" }, "External: falling"],
  ] as [TriggerDef, string][])("%j", (def, want) => expect(triggerSummary(def, label, 4)).toBe(want));

  test("the capture information's trigger line", () => {
    const edge: TriggerDef = { kind: "edge", channel: 0, edge: "rising" };
    expect(captureTriggerText(null)).toBe("Immediate (no trigger)");
    expect(captureTriggerText(defaultTriggerConfig())).toBe("Immediate (no trigger)");
    expect(captureTriggerText({ ...defaultTriggerConfig(), trigB: edge })).toBe("Single");
    expect(captureTriggerText({ ...defaultTriggerConfig(), trigA: edge, mode: "normal" })).toBe("Normal (continuous re-arming)");
  });

  test("time constraints name the engine and step", () => {
    const tc = { ...defaultTriggerConfig(), trigA: pulse(1e-6, null), trigB: { kind: "steps", steps: [step(["1"]), step(["0"], 2e-6, 1e-3)] } as TriggerDef };
    expect(allTimeConstraints(tc, 2)).toEqual(["Trigger A: minimum pulse width 1 µs", "Trigger B, step 2: T min 2 µs, T max 1 ms"]);
    expect(allTimeConstraints(tc, 1)).toEqual(["Trigger: minimum pulse width 1 µs"]);
  });

  test("a ring pre-trigger limit of 1,000,000 at half keeps 128/255 of it", () => {
    const caps = { ...defaultCapabilities(), pre_trig_limit: { kind: "ring", samples: 1_000_000 } };
    expect(preTriggerLimit(caps, 0.5)).toBeCloseTo((1_000_000 * 128) / 255);
    const tc = { ...defaultTriggerConfig(), position: 0.9, trigA: { kind: "edge", channel: 0, edge: "rising" } as TriggerDef };
    expect(preTriggerWarning(caps, tc, 2_000_000, 1e6)).toBe("Pre-trigger limited to ~902 ms by the device buffer: the requested 1.8 s will be truncated.");
    expect(preTriggerWarning(caps, { ...tc, trigA: { kind: "none" } }, 2_000_000, 1e6)).toBeNull();
    expect(preTriggerWarning({ ...defaultCapabilities(), pre_trig_limit: { kind: "buffer", samples: 650e6 } }, tc, 1e6, 1e6)).toBeNull();
  });
});

describe("trigger editor steps", () => {
  test("a cell cycles x, 0, 1, rise, fall and back", () => {
    let steps = [step(["x"])];
    const seen: string[] = [];
    for (let i = 0; i < 5; i++) {
      steps = setCell(steps, 0, 0);
      seen.push(steps[0].cells[0]);
    }
    expect(seen).toEqual(["0", "1", "rise", "fall", "x"]);
  });

  test("an added step copies the last with its edges settled; moving swaps cells only; deleting clears the new first's constraints", () => {
    const s = addStep([step(["rise", "fall", "1"])]);
    expect(s[1]).toEqual(step(["1", "0", "1"]));
    const withTime = [step(["1", "x"]), step(["0", "x"], 1e-6, null)];
    expect(moveStep(withTime, 1, 0)).toEqual([step(["0", "x"]), step(["1", "x"], 1e-6, null)]);
    expect(deleteStep(withTime, 0)).toEqual([step(["0", "x"])]);
    expect(addStep(Array.from({ length: 16 }, () => step(["1"])))).toHaveLength(16);
  });

  test("each kind keeps its own draft; logic is sent sorted and protocol gives no definition", () => {
    const d = draftsFrom({ kind: "logic", channels: [5, 2] }, 9);
    expect(d.edge).toEqual({ kind: "edge", channel: 0, edge: "rising" });
    expect(d.steps.steps).toHaveLength(1);
    expect(definitionOf("logic", { ...d, logic: { kind: "logic", channels: [5, 2] } })).toEqual({ kind: "logic", channels: [2, 5] });
    expect(definitionOf("protocol", d)).toBeNull();
  });

  test("probe ports split the channels, the last taking the rest", () => {
    expect([0, 1].map((p) => portChannels(p, 2, 18))).toEqual([
      [0, 1, 2, 3, 4, 5, 6, 7, 8],
      [9, 10, 11, 12, 13, 14, 15, 16, 17],
    ]);
    expect([0, 1, 2].map((p) => portChannels(p, 3, 10))).toEqual([
      [0, 1, 2, 3],
      [4, 5, 6, 7],
      [8, 9],
    ]);
  });
});

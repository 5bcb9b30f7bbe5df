import { describe, expect, test } from "vitest";
import { ioCheck, type IoCheckInput } from "./ioCheck";
import { helpText, pullSentence, resistanceText, supplyText, type ChannelIoCaps } from "./ioHelp";
import { enablePair } from "./ioDraft";

const labels = ["CH1", "CH2", "CH3", "CH4"];
const base: IoCheckInput = {
  hasIo: true,
  openDrain: false,
  operation: "capture",
  pairs: [{ first: 0, second: 1 }],
  differential: [false],
  channelIo: [],
  labels,
};

describe("input/output check", () => {
  const cases: [string, Partial<IoCheckInput>, string | null][] = [
    ["all inputs in a capture", {}, null],
    ["no io capabilities", { hasIo: false, channelIo: ["output"] }, null],
    [
      "open drain on a model without it is told before the capture-only problem",
      { channelIo: ["input", "output", "open_drain"] },
      "CH2: A capture only reads: this output drives nothing useful",
    ],
    ["first problem in channel order", { channelIo: ["input", "input", "open_drain", "output"] }, "CH3: This model has no open-drain output"],
    ["a paired channel is not checked", { channelIo: ["output"], differential: [true] }, null],
    ["generation with a pair", { operation: "generation", differential: [true] }, "A differential input reads: a generation drives nothing on it"],
    ["generation, outputs", { operation: "generation", channelIo: ["output", "output", "input", "input"] }, null],
    [
      "mixed, nothing reads",
      { operation: "mixed", channelIo: ["output", "output", "output", "output"] },
      "A mixed run needs at least one input: nothing reads",
    ],
    ["mixed, nothing drives", { operation: "mixed" }, "A mixed run needs at least one output: nothing drives"],
    ["mixed, a pair reads", { operation: "mixed", differential: [true], channelIo: ["input", "input", "output", "output"] }, null],
    ["mixed, open drain allowed on the model", { operation: "mixed", openDrain: true, channelIo: ["open_drain"] }, null],
  ];
  test.each(cases)("%s", (_name, over, want) => {
    expect(ioCheck({ ...base, ...over })).toBe(want);
  });
});

describe("help texts", () => {
  const caps: ChannelIoCaps = { open_drain: true, pulls: true, input_impedance_ohm: 1000000, series_ohm: 270, series_on_input: false };
  test("resistances", () => {
    expect([1000000, 1500000, 10000, 4700, 1234, 270].map(resistanceText)).toEqual(["1 MΩ", "1.5 MΩ", "10 kΩ", "4.7 kΩ", "1.2 kΩ", "270 Ω"]);
  });
  test("supply and pull sentences", () => {
    expect(supplyText([])).toBe("3.3 V");
    expect(supplyText([1.833])).toBe("1.83 V");
    expect(pullSentence("up", "5 V")).toBe("A 10 kΩ pull-up to 5 V holds the line high while nothing drives it.");
    expect(pullSentence("none", "5 V")).toBe("No resistor holds the line: it floats while nothing drives it.");
  });
  test("per kind", () => {
    expect(helpText({ kind: "input" }, "down", caps, "3.3 V")).toBe(
      "The channel reads the line through 1 MΩ to ground. A 10 kΩ pull-down holds the line low while nothing drives it.",
    );
    expect(helpText({ kind: "output" }, "none", caps, "3.3 V")).toBe(
      "The generator drives the line through 270 Ω. No resistor holds the line: it floats while nothing drives it.",
    );
    expect(helpText({ kind: "open_drain" }, "up", { ...caps, series_ohm: 0 }, "3.3 V")).toBe(
      "The channel only ever pulls the line low, directly: something must hold it high, the pull-up here or one on the target. A 10 kΩ pull-up to 3.3 V holds the line high while nothing drives it.",
    );
    expect(helpText({ kind: "differential", a: "CH1", b: "CH2" }, "down", caps, "3.3 V")).toBe(
      "One comparator reads CH1 against CH2: the sample is high while CH1 is above CH2. Each side sees 10 kΩ to ground. The pull-downs hold both low while nothing drives them.",
    );
    expect(helpText({ kind: "differential", a: "CH1", b: "CH2" }, "none", caps, "3.3 V")).toBe(
      "One comparator reads CH1 against CH2: the sample is high while CH1 is above CH2. Each side sees 1 MΩ to ground.",
    );
  });
});

describe("io dialog draft", () => {
  test("enabling a pair whose second channel is an output makes both inputs and copies the first pull", () => {
    const d = enablePair({ dirs: ["input", "output", "output"], pulls: ["down", "up", "none"], differential: [false] }, [{ first: 0, second: 1 }], 0, true);
    expect(d).toEqual({ dirs: ["input", "input", "output"], pulls: ["down", "down", "none"], differential: [true] });
  });
  test("disabling only clears the flag", () => {
    const d = enablePair({ dirs: ["input", "input"], pulls: ["down", "down"], differential: [true] }, [{ first: 0, second: 1 }], 0, false);
    expect(d.differential).toEqual([false]);
  });
});

import { describe, expect, test } from "vitest";
import { startStep, type StartInput } from "./startFlow";

const base: StartInput = {
  from: "checks",
  problems: () => [null, null],
  stateMode: false,
  timeConstraints: [],
  demoDevice: false,
  decoders: 0,
  demoScripts: 0,
};

describe("start flow", () => {
  test.each([
    ["nothing to say runs", {}, "run"],
    [
      "a check's problem comes first",
      { problems: () => [null, { text: "x" }], stateMode: true, timeConstraints: ["T"], demoDevice: true, demoScripts: 1 },
      "problem",
    ],
    ["state mode with time constraints asks", { stateMode: true, timeConstraints: ["Trigger: minimum pulse width 1 µs"] }, "constraints"],
    ["timing mode ignores the constraints' question", { timeConstraints: ["Trigger: minimum pulse width 1 µs"] }, "run"],
    ["a demo tab without decoders offers demo signals", { demoDevice: true, demoScripts: 2 }, "demo"],
    ["not with a decoder", { demoDevice: true, demoScripts: 2, decoders: 1 }, "run"],
    ["nor without demo scripts", { demoDevice: true }, "run"],
    [
      "confirmed constraints go on to the demo offer",
      { from: "constraints", stateMode: true, timeConstraints: ["T"], demoDevice: true, demoScripts: 1 },
      "demo",
    ],
    ["a choice in the demo dialog runs", { from: "demo", demoDevice: true, demoScripts: 1 }, "run"],
  ] as [string, Partial<StartInput>, string][])("%s", (_, over, want) => expect(startStep({ ...base, ...over }).kind).toBe(want));
});

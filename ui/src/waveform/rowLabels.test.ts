import { describe, expect, it } from "vitest";
import { longRowLabel, shortRowLabel } from "./rowLabels";
import type { ElectricalSource } from "./electricalInfo";

const src: ElectricalSource = {
  channelCount: 9,
  groups: 1,
  customThreshold: null,
  industrialInputs: [
    { channel: 0, bus: "CAN bus", termination: true },
    { channel: 1, bus: "RS485 1", termination: true },
  ],
  levels: [3.3],
  pulls: [],
  industrial: [
    { enabled: true, termination: "hi-z" },
    { enabled: false, termination: "hi-z" },
  ],
};
const pairs = [
  { first: 2, second: 3 },
  { first: 4, second: 5 },
];

describe("row labels", () => {
  it.each([
    ["enabled industrial input", 0, false, "CAN bus"],
    ["disabled industrial input", 1, false, "CH2"],
    ["first channel of an enabled pair", 4, false, "DIFF2"],
    ["first channel of a pair read single-ended", 2, false, "CH3"],
    ["second channel of a pair", 5, false, "CH6"],
    ["generation row", 4, true, "DIFF2 out"],
    ["plain channel", 7, false, "CH8"],
  ])("short label: %s", (_, index, gen, want) => {
    expect(shortRowLabel(index, "CH" + (index + 1), gen, src, pairs, [false, true])).toBe(want);
  });

  it("names an unrenamed first channel of an enabled pair after the pair", () => {
    expect(pairs).toEqual([
      { first: 2, second: 3 },
      { first: 4, second: 5 },
    ]);
    expect(longRowLabel(4, "Channel 5", false, pairs, [false, true])).toBe("Diff2");
    expect(longRowLabel(4, "MOSI", true, pairs, [false, true])).toBe("MOSI");
    expect(longRowLabel(2, "Channel 3", false, pairs, [false, true])).toBe("Channel 3");
  });
});

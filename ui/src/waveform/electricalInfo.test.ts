import { describe, expect, it } from "vitest";
import { defaultCapabilities } from "../control/control";
import { initialCaptureSettings } from "../session/workspaceConnection";
import { ELEC_FONT, defaultElectricalWidth, electricalInfo, electricalSource, electricalWidth, type ElectricalSource } from "./electricalInfo";
import { defaultThreshold } from "../viewmodel/deviceConfig";
import { NAME_FONT, SHORT_FONT, naturalHeaderWidth } from "./headerColumnWidth";

const egretX = {
  ...defaultCapabilities(),
  logic_levels: [1.8, 2.5, 3.3, 5.0],
  logic_level_groups: ["CH1 to CH3", "CH4 to CH6", "CH7 to CH9"],
  industrial_inputs: [
    { channel: 0, bus: "CAN bus", termination: true },
    { channel: 3, bus: "RS232 Rx2", termination: false },
  ],
};
const osprey = {
  ...defaultCapabilities(),
  custom_threshold: {
    min: 0,
    max: 3,
    step: 0.025,
    presets: [
      { logic: 1.8, threshold: 0.9 },
      { logic: 3.299999952316284, threshold: 1.649999976158142 },
    ],
  },
  probes: ["Probe A", "Probe B"],
  logic_level_groups: ["Probe A", "Probe B"],
  channel_pulls: true,
};

describe("electrical info of a channel row", () => {
  const src = (over: Partial<ElectricalSource>): ElectricalSource => ({
    channelCount: 9,
    groups: 3,
    customThreshold: null,
    industrialInputs: egretX.industrial_inputs,
    levels: [1.8, 3.3, 5],
    pulls: [],
    industrial: [
      { enabled: true, termination: "120ohm" },
      { enabled: true, termination: "hi-z" },
    ],
    ...over,
  });
  it.each([
    ["terminated industrial input", 0, {}, { volt: "120 Ω", pull: null, title: "CAN bus, 120 Ω termination" }],
    [
      "high-impedance industrial input",
      0,
      { industrial: [{ enabled: true, termination: "hi-z" }] },
      { volt: "Hi-Z", pull: null, title: "CAN bus, high impedance" },
    ],
    ["enabled input without termination choice", 3, {}, null],
    [
      "disabled input shows its group's level",
      0,
      { industrial: [{ enabled: false, termination: "120ohm" }] },
      { volt: "Th 1.8 V", pull: null, title: "Logic level 1.8 V" },
    ],
    ["second group", 5, {}, { volt: "Th 3.3 V", pull: null, title: "Logic level 3.3 V" }],
    ["last group", 8, {}, { volt: "Th 5 V", pull: null, title: "Logic level 5 V" }],
    ["pulled down", 4, { pulls: ["none", "none", "none", "none", "down"] }, { volt: "Th 3.3 V", pull: "Pdn", title: "Logic level 3.3 V, pull-down" }],
    [
      "pulled up, custom threshold",
      1,
      { customThreshold: { max: 3 }, pulls: ["none", "up"], levels: [1.649999976158142], groups: 1 },
      { volt: "Th 1.65 V", pull: "Pup", title: "Detection threshold 1.65 V, pull-up" },
    ],
    ["pull none", 1, { pulls: ["none", "none"] }, { volt: "Th 1.8 V", pull: null, title: "Logic level 1.8 V" }],
    // Ten channels in groups of three: the last group holds one channel.
    ["uneven groups", 9, { channelCount: 10, groups: 4, levels: [1.8, 2.5, 3.3, 5] }, { volt: "Th 5 V", pull: null, title: "Logic level 5 V" }],
    ["no logic-level groups", 1, { groups: 0, levels: [] }, null],
    ["level missing for its group", 8, { levels: [1.8] }, null],
  ])("%s", (_, index, over, want) => {
    expect(electricalInfo(index, src(over as Partial<ElectricalSource>))).toEqual(want);
  });

  it("fills what the server did not announce with the device's defaults", () => {
    const s = electricalSource(initialCaptureSettings(), osprey, 18);
    expect(s.levels.map((l) => l.toFixed(3))).toEqual(["1.650", "1.650"]);
    expect(s.pulls).toEqual(Array(18).fill("down"));
    expect(electricalInfo(10, s)).toEqual({ volt: "Th 1.65 V", pull: "Pdn", title: "Detection threshold 1.65 V, pull-down" });
    const announced = electricalSource({ ...initialCaptureSettings(), logic_levels: [1.2, 2.4], pulls: Array(18).fill("up") }, osprey, 18);
    expect(electricalInfo(9, announced)?.volt).toBe("Th 2.4 V");
    expect(electricalInfo(9, announced)?.pull).toBe("Pup");
    const x = electricalSource(initialCaptureSettings(), egretX, 9);
    expect(x.industrial).toEqual([
      { enabled: false, termination: "hi-z" },
      { enabled: false, termination: "hi-z" },
    ]);
    expect(x.pulls).toEqual([]);
    expect(electricalInfo(0, x)?.volt).toBe("Th 3.3 V");
  });

  it("takes the 3.3 V preset, else the middle of the range, else 3.3 as the default threshold", () => {
    expect(defaultThreshold(osprey)).toBeCloseTo(1.65, 5);
    expect(defaultThreshold({ ...osprey, custom_threshold: { min: 0, max: 3, step: 0.01, presets: [] } })).toBe(1.5);
    expect(defaultThreshold(egretX)).toBe(3.3);
  });
});

describe("header width with electrical info", () => {
  // 6 pixels a character, 5 in the smaller electrical font: fonts are told apart.
  const measure = (t: string, font: string) => t.length * (font === ELEC_FONT ? 5 : font === NAME_FONT || font === SHORT_FONT ? 6 : 100);
  it.each([
    // "Th 3.00 V" 45 + 9 + "Pdn" 15
    ["custom threshold with pulls", osprey, 69],
    // the widest of "Th 1.8 V" ... "Th 5 V", and "120 Ω": 40 + 9
    ["logic levels and industrial inputs", egretX, 49],
    ["nothing electrical", defaultCapabilities(), 0],
    // Input/output pulls start at none: no "Pdn" to make room for.
    [
      "pulls of the input/output settings",
      {
        ...defaultCapabilities(),
        logic_levels: [3.3],
        logic_level_groups: ["CH1 to CH4"],
        channel_io: { open_drain: false, pulls: true, input_impedance_ohm: 1000000, series_ohm: 0, series_on_input: false },
      },
      49,
    ],
  ])("the widest default info: %s", (_, caps, want) => {
    expect(defaultElectricalWidth(caps, measure)).toBe(want);
  });

  it("an info wider than every name widens the column; a narrower one does not", () => {
    const rows: [string, string][] = [
      ["Channel 1", "CH1"],
      ["SDA", "CH2"],
    ];
    // 2x4+10+5 + (max(54, w) + 5 + 18) + 5+1+5
    expect(naturalHeaderWidth(rows, false, measure, 0)).toBe(118);
    expect(naturalHeaderWidth(rows, false, measure, 100)).toBe(157);
    expect(naturalHeaderWidth(rows, true, measure, 100)).toBe(172);
    expect(naturalHeaderWidth(rows, false, measure, 40)).toBe(naturalHeaderWidth(rows, false, measure, 0));
    expect(electricalWidth({ volt: "Th 3.3 V", pull: "Pup" }, measure)).toBe(64);
    expect(electricalWidth({ volt: "Hi-Z", pull: null }, measure)).toBe(29);
  });
});

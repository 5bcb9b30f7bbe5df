import { describe, expect, test } from "vitest";
import { initialDeviceConfig, reapplyDefaults, type DeviceConfig } from "../../viewmodel/deviceConfig";
import { defaultTriggerConfig, type TriggerConfig } from "../../viewmodel/triggerConfig";
import { startCaptureRequest } from "./startRequest";
import { DEMO_CAPS } from "./demoCaps.fixture";
import { defaultCapabilities } from "../../control/control";

const rep = <T>(n: number, v: T): T[] => Array.from({ length: n }, () => v);
const off = { enabled: false, termination: "hi-z" };

// For each demo model: channels, then the fields its defaults give.
const MODELS: [string, number, Partial<Record<string, unknown>>, 1 | 2][] = [
  ["plover", 4, { logic_levels: [3.3], pulls: [], probes: [], channel_io: [], differential: [], industrial: [], channel_thresholds: [] }, 2],
  ["egret", 9, { logic_levels: rep(3, 3.3), pulls: [], probes: [], channel_io: [], differential: [], industrial: [], channel_thresholds: [] }, 2],
  ["egret-x", 9, { logic_levels: rep(3, 3.3), pulls: [], probes: [], channel_io: [], differential: [], industrial: rep(6, off), channel_thresholds: [] }, 2],
  [
    "ospreys",
    18,
    {
      logic_levels: rep(2, 1.65),
      pulls: rep(18, "down"),
      probes: ["", ""],
      channel_io: [],
      differential: [],
      industrial: [],
      channel_thresholds: rep(18, 1.65),
    },
    2,
  ],
  [
    "ospreym",
    36,
    {
      logic_levels: rep(4, 1.65),
      pulls: rep(36, "down"),
      probes: rep(4, ""),
      channel_io: [],
      differential: [],
      industrial: [],
      channel_thresholds: rep(36, 1.65),
    },
    1,
  ],
  [
    "ospreyl",
    54,
    {
      logic_levels: rep(6, 1.65),
      pulls: rep(54, "down"),
      probes: rep(6, ""),
      channel_io: [],
      differential: [],
      industrial: [],
      channel_thresholds: rep(54, 1.65),
    },
    1,
  ],
  ["heron", 9, { logic_levels: rep(3, 3.3), pulls: [], probes: [], channel_io: [], differential: [], industrial: [], channel_thresholds: [] }, 2],
  ["heron-x", 9, { logic_levels: rep(3, 3.3), pulls: [], probes: [], channel_io: [], differential: [], industrial: rep(6, off), channel_thresholds: [] }, 2],
  [
    "curlew-1",
    4,
    { logic_levels: [3.3], pulls: rep(4, "none"), probes: [], channel_io: rep(4, "input"), differential: [], industrial: [], channel_thresholds: [] },
    1,
  ],
  [
    "curlew-2",
    4,
    { logic_levels: [3.3], pulls: rep(4, "none"), probes: [], channel_io: rep(4, "input"), differential: [], industrial: [], channel_thresholds: [] },
    1,
  ],
  [
    "curlew-3",
    4,
    { logic_levels: [3.3], pulls: rep(4, "none"), probes: [], channel_io: rep(4, "input"), differential: [false], industrial: [], channel_thresholds: [] },
    1,
  ],
  [
    "curlew-4",
    4,
    {
      logic_levels: [3.3],
      pulls: rep(4, "none"),
      probes: [],
      channel_io: rep(4, "input"),
      differential: [false, false],
      industrial: [],
      channel_thresholds: [],
    },
    1,
  ],
];

const trigger = (): TriggerConfig => ({
  ...defaultTriggerConfig(),
  mode: "normal",
  trigA: { kind: "edge", channel: 1, edge: "falling" },
  trigB: { kind: "pulse", channel: 0, polarity: "low", min_width: 1e-6, max_width: null },
  sequence: "a_then_b",
  position: 0.3,
});

describe("start_capture for every demo model", () => {
  test.each(MODELS)("%s", (id, n, fields, engines) => {
    const caps = DEMO_CAPS[id];
    const rate = (caps.sample_rates as number[])[0];
    const depth = (caps.sample_depths as number[])[1];
    const dc: DeviceConfig = { ...initialDeviceConfig(depth, rate, caps, n), stateClockChannel: 3, stateEdge: "dual" };
    const tc = trigger();
    expect(startCaptureRequest(dc, tc, caps)).toEqual({
      type: "start_capture",
      samples: depth,
      sample_rate: rate,
      mode: "timing",
      // Timing mode sends neither, even when set.
      state_clock_channel: null,
      state_edge: null,
      ...fields,
      trigger: {
        trig_a: tc.trigA,
        trig_b: engines === 2 ? tc.trigB : { kind: "none" },
        sequence: "a_then_b",
        position: 0.3,
        mode: "normal",
      },
      operation: "capture",
      generator_samples: 0,
      generator_loop: false,
    });
  });
});

describe("start_capture fields", () => {
  test("state mode carries the clock channel and edge", () => {
    const caps = DEMO_CAPS.egret;
    const dc: DeviceConfig = { ...initialDeviceConfig(1e6, 250e6, caps, 9), mode: "state", stateEdge: "falling" };
    const r = startCaptureRequest(dc, defaultTriggerConfig(), caps);
    expect([r.state_clock_channel, r.state_edge]).toEqual([8, "falling"]);
  });

  test("probe ports send their configured model or the empty text, in port order", () => {
    const caps = DEMO_CAPS.ospreym;
    const r = startCaptureRequest(initialDeviceConfig(1e6, 1e9, caps, 36), defaultTriggerConfig(), caps, { "2": "PX-1", "0": "PX-2" });
    expect(r.probes).toEqual(["PX-2", "", "PX-1", ""]);
    const byIndex = startCaptureRequest(initialDeviceConfig(1e6, 1e9, caps, 36), defaultTriggerConfig(), caps, { "1": "Q712", "3": "Q710" });
    expect(byIndex.probes).toEqual(["", "Q712", "", "Q710"]);
  });

  test("a new tab's length beyond the device's memory is cut to its largest depth", () => {
    const caps = DEMO_CAPS["curlew-1"];
    expect(initialDeviceConfig(1e6, 25e6, caps, 4).samples).toBe(256000);
    expect(initialDeviceConfig(100000, 25e6, caps, 4).samples).toBe(100000);
    // Before the device's capabilities are known nothing is cut; their arrival does it, keeping rate and mode.
    const early = { ...initialDeviceConfig(1e6, 25e6, defaultCapabilities(), 4), mode: "state" as const };
    expect(early.samples).toBe(1e6);
    const later = reapplyDefaults(early, caps, 4);
    expect([later.samples, later.sampleRate, later.mode, later.pulls]).toEqual([256000, 25e6, "state", rep(4, "none")]);
  });
});

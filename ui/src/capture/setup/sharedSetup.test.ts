import { describe, expect, test } from "vitest";
import { initialDeviceConfig, stateClockChannels, type DeviceConfig } from "../../viewmodel/deviceConfig";
import { defaultTriggerConfig, NONE, type TriggerConfig } from "../../viewmodel/triggerConfig";
import { adoptSharedSetup, sharedSetup } from "./sharedSetup";
import { DEMO_CAPS } from "./demoCaps.fixture";

const CHANNELS: Record<string, number> = { plover: 4, egret: 9, "egret-x": 9, ospreys: 18, heron: 9, "curlew-3": 4 };
const flip = <T>(list: T[], to: T): T[] => list.map((x, i) => (i === 0 ? to : x));

describe("the dock's settings another tab takes from the view state", () => {
  test.each(Object.keys(CHANNELS))("%s: every setting the dock edits comes through, the page-only ones stay", (id) => {
    const caps = DEMO_CAPS[id];
    const n = CHANNELS[id];
    const rates = caps.sample_rates as number[];
    const depths = caps.sample_depths as number[];
    const base = initialDeviceConfig(depths[0], rates[0], caps, n);
    const clock = stateClockChannels(caps)[0];
    const edited: DeviceConfig = {
      ...base,
      samples: depths[2],
      sampleRate: rates[rates.length - 1],
      mode: clock === undefined ? "timing" : "state",
      stateEdge: clock === undefined ? base.stateEdge : "dual",
      stateClockChannel: clock ?? base.stateClockChannel,
      logicLevels: base.logicLevels.map(() => 1.8),
      channelThresholds: base.channelThresholds.map(() => 0.9),
      pulls: flip(base.pulls, "up"),
      industrialInputs: flip(base.industrialInputs, { enabled: true, termination: "120ohm" }),
      channelIo: flip(base.channelIo, "output"),
      differential: flip(base.differential, true),
    };
    const tc: TriggerConfig = {
      ...defaultTriggerConfig(),
      mode: "normal",
      trigA: { kind: "edge", channel: 1, edge: "falling" },
      trigB: caps.trigger_engines === 2 ? { kind: "pulse", channel: 0, polarity: "low", min_width: 1e-6, max_width: null } : NONE,
      sequence: "a_then_b",
      position: 0.3,
      centerOnTrig: true,
    };
    const setup = JSON.parse(JSON.stringify(sharedSetup(edited, tc, caps, {})));
    const other = defaultTriggerConfig();
    const got = adoptSharedSetup(base, other, setup);
    expect(got.dc).toEqual(edited);
    // Centring on the trigger is each tab's own.
    expect(got.tc).toEqual({ ...tc, centerOnTrig: other.centerOnTrig });
  });

  test("a setup that lacks fields keeps the tab's", () => {
    const caps = DEMO_CAPS.egret;
    const base = initialDeviceConfig(1000000, 125000000, caps, 9);
    const tc = defaultTriggerConfig();
    expect(adoptSharedSetup(base, tc, { samples: -1, sample_rate: "fast" })).toEqual({ dc: base, tc });
  });
});

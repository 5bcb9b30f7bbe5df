import { describe, expect, test } from "vitest";
import { initialDeviceConfig, adoptServerConfig, type DeviceConfig } from "../../viewmodel/deviceConfig";
import { initialCaptureSettings } from "../../stores/capture";
import { lengthChoices, rateChoices, rateLabel, recapLines } from "./setupTexts";
import { DEMO_CAPS } from "./demoCaps.fixture";

const label = (i: number) => `CH${i + 1}`;
const recap = (id: string, dc: DeviceConfig) => Object.fromEntries(recapLines({ deviceName: "Demo", dc, caps: DEMO_CAPS[id], label }));

describe("Device card choices", () => {
  test("rates highest first, with a current rate the device does not list", () => {
    expect(rateChoices([10, 1000, 100], 50)).toEqual([1000, 100, 50, 10]);
    expect(rateLabel(250e6)).toBe("250 MS/s (4 ns)");
  });
  test("a current length that is not one of the depths is still offered, in order", () => {
    expect(lengthChoices([1000, 2000, 5000], 3000)).toEqual([1000, 2000, 3000, 5000]);
    expect(lengthChoices([1000, 2000], 2000)).toEqual([1000, 2000]);
  });
});

describe("recap", () => {
  test("a single-rate device still shows rate and resolution", () => {
    const r = recap("heron", initialDeviceConfig(2e6, 200e6, DEMO_CAPS.heron, 9));
    expect([r["Sample rate"], r.Resolution, r.Samples, r["Logic levels"]]).toEqual([
      "200\u00a0MS/s",
      "5\u00a0ns",
      "2\u00a0MSa\u00a0(10\u00a0ms)",
      "3.3V\u00a0/\u00a03.3V\u00a0/\u00a03.3V",
    ]);
  });
  test("state mode names the clock and its polarity", () => {
    const dc = { ...initialDeviceConfig(1e6, 250e6, DEMO_CAPS.egret, 9), mode: "state" as const, stateEdge: "dual" as const };
    expect(recap("egret", dc).Sampling).toBe("State\u00a0mode:\u00a0CH9,\u00a0dual\u00a0edge");
  });
  test("a Curlew in mixed mode: shares, inputs/outputs with a differential pair", () => {
    const base = initialDeviceConfig(500_000, 1e6, DEMO_CAPS["curlew-4"], 4);
    const dc: DeviceConfig = {
      ...base,
      operation: "mixed",
      generatorSamples: 250_000,
      generatorLoop: true,
      differential: [true, false],
      channelIo: ["input", "input", "output", "open_drain"],
      pulls: ["up", "up", "none", "down"],
    };
    const r = recap("curlew-4", dc);
    expect(r.Mode).toBe("Mixed");
    expect(r.Capture).toBe("500\u00a0ms\u00a0(500\u00a0kSa)");
    expect(r.Generator).toBe("250\u00a0ms\u00a0(250\u00a0kSa)\u00a0looped");
    expect(r["CH1/CH2"]).toBe("Differential,\u00a0pull-up");
    expect([r.CH3, r.CH4, r.CH1]).toEqual(["Push-pull,\u00a0no\u00a0pull", "Open\u00a0drain,\u00a0pull-down", undefined]);
  });
  test("an Osprey's thresholds and pulls; enabled industrial inputs with their termination", () => {
    const o = { ...initialDeviceConfig(1e6, 1e9, DEMO_CAPS.ospreys, 18) };
    o.pulls = o.pulls.map((p, i) => (i === 0 ? "up" : i === 1 ? "none" : p));
    const r = recap("ospreys", o);
    expect([r.Thresholds, r["Pull-ups"], r["Pull none"]]).toEqual(["1.65V\u00a0/\u00a01.65V", "CH1", "CH2"]);
    const x = initialDeviceConfig(1e6, 250e6, DEMO_CAPS["egret-x"], 9);
    x.industrialInputs = x.industrialInputs.map((i, k) => ({ enabled: k === 0 || k === 3, termination: k === 0 ? "120ohm" : i.termination }));
    expect(recap("egret-x", x).Industrial).toBe("CAN\u00a0bus\u00a0(120\u00a0Ω),\u00a0RS232\u00a0Rx2");
  });
});

describe("adopting the server's settings", () => {
  test("lists when not empty, nulls keep the tab's, lengths and rates only when positive", () => {
    const mine = initialDeviceConfig(1e6, 250e6, DEMO_CAPS.egret, 9);
    const s = { ...initialCaptureSettings(), mode: "state" as const, state_edge: "falling", logic_levels: [1.8, 2.5, 5], operation: "capture" };
    const r = adoptServerConfig(mine, s, 0, 125e6);
    expect([r.samples, r.sampleRate, r.mode, r.stateEdge, r.stateClockChannel, r.logicLevels, r.pulls]).toEqual([
      1e6,
      125e6,
      "state",
      "falling",
      8,
      [1.8, 2.5, 5],
      [],
    ]);
  });
});

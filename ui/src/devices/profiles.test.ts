import { describe, expect, it } from "vitest";
import { PROFILES, ProfileDevice, channelLayout } from "./profiles";

describe("device profiles", () => {
  it("lays out Osprey-S in two lettered groups", () => {
    const ch = channelLayout(PROFILES.ospreys);
    expect(ch).toHaveLength(18);
    expect(ch[9]).toEqual({ index: 9, name: "Channel B1", color: "#AA5500", ch_label: "CH B1" });
  });

  it("numbers a single group and colours in list order", () => {
    const ch = channelLayout(PROFILES.egret);
    expect(ch.map((c) => c.ch_label)).toEqual(["CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8", "CH9"]);
    expect(ch[8]).toMatchObject({ name: "Channel 9", color: "#DEDEDE" });
    const osl = channelLayout(PROFILES.ospreyl);
    expect([osl.length, osl[0].name, osl[53].name, osl[53].ch_label]).toEqual([54, "Channel A1", "Channel F9", "CH F9"]);
  });

  it.each([
    ["curlew-1", undefined, '[info] Demo device "Curlew-1 (demo)": 4 channels @ 25 MS/s'],
    ["ospreyl", undefined, '[info] Demo device "Osprey-L (demo)": 54 channels @ 1000 MS/s'],
    ["egret", "Egret 1234567-89", '[info] Demo device "Egret 1234567-89": 9 channels @ 250 MS/s'],
  ])("log line of %s", (id, name, line) => {
    expect(new ProfileDevice(PROFILES[id], name).logs()).toEqual([line]);
  });

  it("describes the initial capture", () => {
    const info = new ProfileDevice(PROFILES.heron).captureInfo();
    expect(info).toMatchObject({ device_name: "Heron (demo)", sample_rate: 200e6, requested_samples: 8e8, mode: "timing" });
  });
});

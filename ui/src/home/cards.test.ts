import { beforeEach, describe, expect, it } from "vitest";
import { capabilityTags, fades, homeCards, recentParts, specsText, wheelPixels } from "./cards";
import { countDeviceUse, reloadHistoryForTest } from "../settings/history";
import { writeRaw } from "../settings/storage";
import { defaultCapabilities } from "../control/control";

describe("home page cards", () => {
  beforeEach(() => {
    writeRaw("quarvel.deviceUse", "{}");
    reloadHistoryForTest();
  });

  it.each([
    [9, [250e6, 125e6], "9 channels · 250 MS/s"],
    [18, [1e9, 5e8], "18 channels · 1 GS/s"],
    [4, [2.5e9], "4 channels · 2.5 GS/s"],
    [9, [], "9 channels"],
    [9, null, "9 channels"],
  ])("%d channels with rates %j read %s", (n, rates, text) => {
    expect(specsText(n, rates && { ...defaultCapabilities(), sample_rates: rates })).toBe(text);
  });

  it("tags the capabilities in order, or shows a blank tag", () => {
    const tags = capabilityTags({
      ...defaultCapabilities(),
      industrial_inputs: [
        { channel: 16, bus: "rs485", termination: true },
        { channel: 17, bus: "can", termination: false },
      ],
      pattern_generator: true,
      signal_generator: true,
      differential_pairs: [{ first: 0, second: 1 }],
    });
    expect(tags.map((t) => t.label)).toEqual(["Industrial bus", "Pattern generator", "Generator", "Differential"]);
    expect(tags[0].title).toBe("CH17 to CH18 switch to a bus receiver: rs485, can");
    expect(tags[3].title).toBe("Reads CH1/CH2 as differential inputs");
    expect(capabilityTags(null)).toEqual([{ label: "-", title: "", blank: true }]);
  });

  it("hides the demo card of a connected model and orders cards by use", () => {
    const cards = homeCards([{ serial: "1005036000001", description: "Osprey-M", model: "ospreym", booting: false, probes: [] }]);
    expect(cards[0]).toMatchObject({ kind: "hw", id: "hw:1005036000001" });
    const demos = cards.filter((c) => c.kind === "demo").map((c) => c.id);
    expect(demos).not.toContain("ospreym");
    expect(demos).toContain("ospreys");
    countDeviceUse("curlew-1");
    countDeviceUse("curlew-2");
    countDeviceUse("curlew-2");
    const order = homeCards([]).map((c) => c.id);
    expect(order.slice(0, 3)).toEqual(["curlew-2", "curlew-1", "plover"]);
  });

  it("splits a recent path into name and folder", () => {
    expect(recentParts("/caps/run 1.quarv")).toEqual({ name: "run 1", folder: "/caps" });
    expect(recentParts("C:\\caps\\b.QUARV")).toEqual({ name: "b", folder: "C:\\caps" });
    expect(recentParts("lone.quarv")).toEqual({ name: "lone", folder: "lone.quarv" });
  });

  it("fades the strip's ends and turns wheel lines and pages into pixels", () => {
    expect(fades(0, 1000, 500)).toEqual({ left: 0, right: 1 });
    expect(fades(480, 1000, 500)).toEqual({ left: 1, right: 0.5 });
    expect([wheelPixels(3, 1, 800), wheelPixels(1, 2, 800), wheelPixels(57, 0, 800)]).toEqual([48, 800, 57]);
  });
});

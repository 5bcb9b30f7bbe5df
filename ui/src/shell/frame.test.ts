import { describe, expect, it } from "vitest";
import { hwTabName, serialModel, uniqueName } from "./devices";
import { hwDeviceStatus, tabDeviceState } from "./deviceState";
import { clampBottomHeight, clampRightWidth, zoneAt } from "./dockGeometry";
import { redockEffect } from "./redockMessages";

describe("tab names", () => {
  it("keeps a free name and numbers a taken one from 2", () => {
    expect(uniqueName("Plover", [])).toBe("Plover");
    expect(uniqueName("Plover", ["Plover"])).toBe("Plover (2)");
    expect(uniqueName("Plover", ["Plover", "Plover (2)"])).toBe("Plover (3)");
    // The first one closed: the plain name is free again.
    expect(uniqueName("Plover", ["Plover (2)"])).toBe("Plover");
  });

  it.each([
    ["1005036123456", "ospreym", "OSPREYM #123456"],
    ["1003050000042", "curlew-2", "CURLEW-2 #000042"],
    ["9999999777777", "egret", "EGRET #777777"],
  ])("serial %s is a %s", (serial, model, name) => {
    expect(serialModel(serial)).toBe(model);
    expect(hwTabName(serial)).toBe(name);
  });
});

describe("device state of a tab", () => {
  const listed = new Set(["A"]);
  const none = new Set<string>();
  it.each([
    [{ deviceId: "hw:A", state: "offline" }, [], listed, none, "offline"],
    [{ deviceId: "hw:A", state: "idle" }, [{ deviceId: "hw:A", state: "sampling" }], listed, none, "busy"],
    [{ deviceId: "hw:B", state: "idle" }, [], listed, none, "offline"],
    [{ deviceId: "hw:B", state: "sampling" }, [], listed, none, "sampling"],
    [{ deviceId: "hw:A", state: "done" }, [], listed, new Set(["A"]), "booting"],
    [{ deviceId: "egret", state: "idle" }, [{ deviceId: "egret", state: "sampling" }], listed, none, "idle"],
  ])("%j among %j is %s", (tab, others, l, booting, want) => {
    expect(tabDeviceState(tab, [tab, ...others], l, booting)).toBe(want);
  });

  it("gives the home page's status of a connected device", () => {
    expect(hwDeviceStatus("A", [], false).text).toBe("Ready");
    expect(hwDeviceStatus("A", [{ deviceId: "hw:A", state: "idle" }], false).text).toBe("Ready (also open in another tab)");
    expect(
      hwDeviceStatus(
        "A",
        [
          { deviceId: "hw:A", state: "idle" },
          { deviceId: "hw:A", state: "downloading" },
        ],
        true,
      ).text,
    ).toBe("Downloading samples…");
    expect(hwDeviceStatus("A", [], true).text).toBe("Device booting…");
  });
});

describe("docking", () => {
  it.each([
    [{ x: 1350, y: 100 }, "right"],
    [{ x: 600, y: 800 }, "bottom"],
    [{ x: 200, y: 800 }, null],
    [{ x: 600, y: 400 }, null],
    [{ x: -5, y: 800 }, null],
    [{ x: 600, y: 900 }, null],
  ])("the zone at %j of a 1400 × 900 window is %s", (p, zone) => {
    expect(zoneAt(p, 1400, 900)).toBe(zone);
  });

  it("shows the snap hint only for the active tab with a zone, and places the view on a drop", () => {
    expect(redockEffect({ redockDrag: { view: "hex", zone: "right", rightW: 500, bottomH: 200 } }, true)).toEqual({
      hint: { zone: "right", rightW: 500, bottomH: 200 },
    });
    expect(redockEffect({ redockDrag: { view: "hex", zone: "right" } }, false)).toEqual({ hint: null });
    expect(redockEffect({ redockDrag: { view: "hex", zone: null } }, true)).toEqual({ hint: null });
    expect(redockEffect({ redockDrop: { view: "hex", zone: "bottom" } }, false)).toEqual({ hint: null, place: { view: "hex", zone: "bottom" } });
    expect(redockEffect({ redockDrop: { view: "hex", zone: null } }, true)).toEqual({ hint: null, place: undefined });
    expect(redockEffect({ select: null }, true)).toBeNull();
  });

  it("clamps the right width and bottom height", () => {
    expect([clampRightWidth(100, 1400), clampRightWidth(1000, 1400), clampRightWidth(500, 1400)]).toEqual([240, 840, 500]);
    expect([clampBottomHeight(50, 900), clampBottomHeight(800, 900), clampBottomHeight(300, 900)]).toEqual([100, 585, 300]);
  });
});

import { describe, expect, test } from "vitest";
import { devicePicture } from "./devicePictures";
import { firmwareText, infoClipboardText, readDeviceInfo, readFirmwareStatus } from "./deviceInfo";

describe("device pictures", () => {
  test.each([
    ["ospreym", "/device_pics/osprey-s.png"],
    ["hw:osprey-l", "/device_pics/osprey-s.png"],
    ["curlew-3", "/device_pics/curlew-3.png"],
    ["heron-x", "/device_pics/heron-x.png"],
    ["curlew", null],
    ["", null],
  ])("%s", (id, want) => expect(devicePicture(id)).toBe(want));
});

describe("device information texts", () => {
  test("firmware status texts", () => {
    const up = readFirmwareStatus({ state: "up_to_date", release: "", images: [{ kind: "fpga", label: "FPGA", up_to_date: true }] });
    expect(firmwareText(up)).toBe("up to date");
    expect(firmwareText({ ...up, release: "6.2" })).toBe("up to date (6.2)");
    const avail = readFirmwareStatus({
      state: "update_available",
      images: [
        { kind: "fpga", label: "FPGA", up_to_date: false },
        { kind: "mcu", label: "MCU", up_to_date: true },
        { kind: "boot", label: "Boot", up_to_date: false },
      ],
    });
    expect(firmwareText(avail)).toBe("update available: FPGA, Boot");
    expect(readFirmwareStatus({ state: "weird" })).toEqual({ serial: "", model: "", release: "", state: "unknown", images: [], error: null });
  });

  test("copy text: one line per row, then the error", () => {
    const info = readDeviceInfo({
      rows: [{ label: "FPGA version", value: "2.1", healthy: true, dim: false }, { label: "Probe B", value: "N/A", healthy: false, dim: true }, "junk"],
      error: "The temperature sensor did not answer.",
    });
    expect(info.rows[1]).toEqual({ label: "Probe B", value: "N/A", healthy: false, dim: true });
    expect(infoClipboardText(info)).toBe("FPGA version: 2.1\nProbe B: N/A\nThe temperature sensor did not answer.");
  });
});

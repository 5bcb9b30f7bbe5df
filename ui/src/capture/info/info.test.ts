import { describe, expect, test } from "vitest";
import { devicePicture } from "./devicePictures";
import { firmwareText, infoClipboardText, unreadFirmware, unreadInfo } from "./deviceInfo";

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
    const up = { ...unreadFirmware(""), state: "up_to_date" as const, images: [{ kind: "fpga", label: "FPGA", up_to_date: true }] };
    expect(firmwareText(up)).toBe("up to date");
    expect(firmwareText({ ...up, release: "6.2" })).toBe("up to date (6.2)");
    const avail = {
      ...up,
      state: "update_available" as const,
      images: [
        { kind: "fpga", label: "FPGA", up_to_date: false },
        { kind: "mcu", label: "MCU", up_to_date: true },
        { kind: "boot", label: "Boot", up_to_date: false },
      ],
    };
    expect(firmwareText(avail)).toBe("update available: FPGA, Boot");
    expect(firmwareText(unreadFirmware("no answer"))).toBe("unknown");
  });

  test("copy text: one line per row, then the error", () => {
    const info = {
      ...unreadInfo("The temperature sensor did not answer."),
      rows: [
        { label: "FPGA version", value: "2.1", healthy: true, dim: false },
        { label: "Probe B", value: "N/A", healthy: false, dim: true },
      ],
    };
    expect(infoClipboardText(info)).toBe("FPGA version: 2.1\nProbe B: N/A\nThe temperature sensor did not answer.");
  });
});

import { describe, expect, it } from "vitest";
import { exportTitle, firmwareTitle, percent, staleImages } from "./jobTexts";

describe("job dialogs", () => {
  it.each([
    ["running", null, "Exporting to CSV"],
    ["done", null, "Export successful"],
    ["error", "disk full", "Export failed"],
    ["error", "cancelled", "Export cancelled"],
  ])("export %s / %s is titled %s", (phase, error, title) => expect(exportTitle(phase, error)).toBe(title));

  it("computes percentages against at least 1 and names stale firmware images", () => {
    expect(percent(0, 0)).toBe(0);
    expect(percent(1, 0)).toBe(100);
    expect(percent(1, 3)).toBe(33);
    expect(firmwareTitle("error")).toBe("Firmware update failed");
    expect(
      staleImages({
        images: [
          { kind: "fpga", label: "FPGA", up_to_date: false },
          { kind: "mcu", label: "MCU", up_to_date: true },
          { kind: "boot", label: "Boot", up_to_date: false },
        ],
      }),
    ).toEqual(["FPGA", "Boot"]);
  });
});

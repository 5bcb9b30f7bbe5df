import { describe, expect, test } from "vitest";
import { buildExportOptions, canExport, chooseAll, csvName, initialDraft, rowsText, toggleChoice } from "./exportOptions";

const channels = [0, 1, 2, 3];

describe("ExportOptions from the dialog", () => {
  test("opening and exporting at once: all channels, semicolon, decimal point, whole acquisition", () => {
    expect(buildExportOptions(initialDraft(), channels, [7, 3])).toEqual({
      source: "samples",
      channels: [0, 1, 2, 3],
      instances: [7, 3],
      separator: ";",
      decimal_comma: false,
      from_marker: null,
      to_marker: null,
    });
  });

  test("unchecking a channel and switching to hex keeps the channel choice; channels go ascending, instances in decoder order", () => {
    let d = initialDraft();
    d = { ...d, channels: toggleChoice(d.channels, 1, channels) };
    d = { ...d, channels: toggleChoice(d.channels, 1, channels) };
    d = { ...d, channels: toggleChoice(toggleChoice(d.channels, 2, channels), 0, channels) };
    d = { ...d, source: "hex", instances: toggleChoice(d.instances, 9, [9, 4, 6]), separator: "\t", decimalComma: true, fromMarker: 2 };
    expect(buildExportOptions(d, [3, 2, 1, 0], [9, 4, 6])).toEqual({
      source: "hex",
      channels: [1, 3],
      instances: [4, 6],
      separator: "\t",
      decimal_comma: true,
      from_marker: 2,
      to_marker: null,
    });
  });

  test("export needs something chosen for the current source", () => {
    const d = initialDraft();
    expect(canExport({ ...d, source: "raw" }, channels, [])).toBe(false);
    expect(canExport({ ...d, source: "raw" }, channels, [1])).toBe(true);
    expect(canExport({ ...d, channels: chooseAll(false) }, channels, [1])).toBe(false);
    expect(canExport({ ...d, channels: chooseAll(true) }, [], [])).toBe(false);
  });

  test("row descriptions name the sample column in state mode", () => {
    expect(rowsText("hex", true)).toBe("One line per byte, written as 0x4A. Columns: Sample, then one per protocol.");
    expect(rowsText("samples", false)).toContain("Columns: Time, then the level of each channel.");
  });

  test("the save dialog's default name", () => {
    expect(csvName("/data/run 3.quarv", "Egret")).toBe("run 3.csv");
    expect(csvName("C:\\w\\bus.v2.quarv", "Egret")).toBe("bus.v2.csv");
    expect(csvName(null, "Curlew-1")).toBe("Curlew-1.csv");
  });
});

// @vitest-environment jsdom
import { beforeEach, describe, expect, test } from "vitest";
import { readVui, vuiWorkspaceId, writeVui } from "./viewState";
import { fieldInvalid, filterTextsEmpty, readFilterTexts, rowFilterOf } from "./filterTexts";
import { markerRows } from "./markerRows";
import { readSel, spansByChannel } from "./rangeSelection";
import { rowFilterKey } from "../format/parse";

describe("view state in local storage", () => {
  beforeEach(() => localStorage.clear());

  test("merges written fields, reads garbage as empty, and keeps nothing without a workspace id", () => {
    writeVui(7, "raw", { scroll: 48 });
    writeVui(7, "raw", { sel: [1, 4] });
    expect(JSON.parse(localStorage.getItem("quarvel.vui.7.raw")!)).toEqual({ scroll: 48, sel: [1, 4] });
    localStorage.setItem("quarvel.vui.7.hex", "{not json");
    expect(readVui(7, "hex")).toEqual({});
    localStorage.setItem("quarvel.vui.7.log", "[1,2]");
    expect(readVui(7, "log")).toEqual({});
    writeVui(null, "raw", { scroll: 1 });
    expect(localStorage.length).toBe(3);
  });

  test("the workspace id is the server's, else the address's attach", () => {
    expect(vuiWorkspaceId(3, "?attach=9")).toBe(3);
    expect(vuiWorkspaceId(null, "?attach=9&view=raw")).toBe(9);
    expect(vuiWorkspaceId(null, "?view=raw")).toBeNull();
    expect(vuiWorkspaceId(null, "?attach=x")).toBeNull();
  });
});

describe("filter texts", () => {
  test("a stored record is merged over the defaults and blank texts count as empty", () => {
    const f = readFilterTexts({ from: "  ", channels: [2, "x"], content: 5 });
    expect(f).toEqual({ title: "", content: "", sources: [], channels: [2], from: "  ", to: "", dur: "" });
    expect(filterTextsEmpty({ ...f, channels: [] })).toBe(true);
    expect(filterTextsEmpty(f)).toBe(false);
  });

  test("two invalid From texts give the same filter, and state mode reads counts", () => {
    const a = rowFilterOf({ ...readFilterTexts({}), from: "abc" }, 1e6, false);
    const b = rowFilterOf({ ...readFilterTexts({}), from: "12 parsecs" }, 1e6, false);
    expect(rowFilterKey(a)).toBe(rowFilterKey(b));
    expect(fieldInvalid("from", "abc", false)).toBe(true);
    expect(rowFilterOf({ ...readFilterTexts({}), from: "1.5 kSa" }, 1e6, true).from).toBe(1500);
    expect(fieldInvalid("dur", "5 ms..1 ms", false)).toBe(false);
    expect(rowFilterOf({ ...readFilterTexts({}), dur: "5 ms..1 ms" }, 1e6, false)).toMatchObject({ dur_min: 1000, dur_max: 5000 });
  });
});

describe("selections and marker rows", () => {
  test("spans are one per channel, smallest start to largest end", () => {
    expect(
      spansByChannel([
        { channel: 1, start: 10, end: 20 },
        { channel: 0, start: 5, end: 6 },
        { channel: 1, start: 30, end: 25 },
      ]),
    ).toEqual([
      { channel: 1, start: 10, end: 25 },
      { channel: 0, start: 5, end: 6 },
    ]);
    expect(readSel([3, 1])).toEqual({ anchor: 3, focus: 1 });
    expect(readSel([1, -1])).toBeNull();
    expect(readSel("x")).toBeNull();
  });

  test("markers in the window by sample then id; bounds inclusive", () => {
    const m = (id: number, sample: number) => ({ id, label: "M" + id, sample, trigger: false });
    expect(markerRows([m(3, 50), m(1, 50), m(2, 10), m(4, 200)], 10, 50).map((x) => x.id)).toEqual([2, 1, 3]);
  });
});

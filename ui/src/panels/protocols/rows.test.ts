import { expect, test } from "vitest";
import { decoderBar, decoderSubline, isRunning } from "./rows";

const p = (progress: number, done: boolean, items = 0, subItems = 0) => ({ progress, done, items, sub_items: subItems });

test("a decoder without progress shows its file name and no bar, and is not running", () => {
  expect([decoderSubline(undefined, "uart.js"), decoderBar(undefined, false), isRunning(undefined)]).toEqual(["uart.js", { kind: "none" }, false]);
});

test.each([
  [p(10, false), true, { kind: "chase" }],
  [p(1, false), false, { kind: "fill", percent: 4, done: false }],
  [p(60, false), false, { kind: "fill", percent: 60, done: false }],
  [p(100, true), true, { kind: "fill", percent: 100, done: true }],
  [p(0, true), false, { kind: "fill", percent: 0, done: true }],
])("progress %j while capturing %s: %j", (prog, capturing, want) => expect(decoderBar(prog, capturing)).toEqual(want));

test("item counts, with the pre-decoded ones when there are some", () => {
  expect(decoderSubline(p(100, true, 12), "x")).toBe("12 items");
  expect(decoderSubline(p(100, true, 12, 40), "x")).toBe("12 items · 40 pre-decoded");
});

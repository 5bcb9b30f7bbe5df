import { describe, expect, test } from "vitest";
import { buildCatalogue, capsLabel, clickSelection, copyName, deleteQuestion, emptyText, filterRows, footSets, libraryStatus, versionTitle } from "./catalogue";
import { libraryScript, onlineScript } from "./libraryScripts.fixture";

const installed = [
  libraryScript({ file_name: "uart.js", name: "UART", version: "1.2.3", origin_url: "https://h/uart.js", capabilities: { decode: true } }),
  libraryScript({ file_name: "nov.js", name: "NoVersion", version: "", capabilities: { decode: true } }),
  libraryScript({
    file_name: "mine.js",
    name: "Mine",
    version: "1.0",
    origin_url: "https://h/mine.js",
    modified: true,
    capabilities: { decode: true, demo: true },
  }),
  libraryScript({ file_name: "i2c.js", name: "I2C", version: "1.10", capabilities: { decode: true } }),
];
const online = [
  onlineScript({ name: "UART", version: "1.2.9", url: "https://h/uart.js" }),
  onlineScript({ name: "NoVersion", version: "0.1", url: "https://h/nov.js" }),
  onlineScript({ name: "Mine renamed online", version: "2.0", url: "https://h/mine.js" }),
  onlineScript({ name: "I2C", version: "1.9", url: "https://h/i2c.js" }),
  onlineScript({ name: "CAN", version: "1.0", url: "https://h/can.js", author: "Ann" }),
];
const rows = buildCatalogue(installed, online);
const row = (key: string) => rows.find((r) => r.key === key)!;

describe("the catalogue", () => {
  test("states follow the version rule, the recorded origin and local edits", () => {
    expect(rows.map((r) => [r.key, r.state, r.onlineVersion])).toEqual([
      ["https://h/can.js", "online", "1.0"],
      ["i2c.js", "installed", ""],
      ["mine.js", "modified", "2.0"],
      ["nov.js", "update", "0.1"],
      ["uart.js", "installed", ""],
    ]);
  });

  test("a modified script with a newer version counts as an update and for the Update button", () => {
    expect(filterRows(rows, "update", [], "").map((r) => r.key)).toEqual(["mine.js", "nov.js"]);
    expect(footSets([row("mine.js"), row("https://h/can.js")]).update.map((r) => r.key)).toEqual(["mine.js"]);
    expect(footSets([row("mine.js"), row("https://h/can.js")]).install.map((r) => r.key)).toEqual(["https://h/can.js"]);
    expect(versionTitle(row("mine.js"))).toBe("1.0 → 2.0 online");
  });

  test("filters: state, every ticked capability, and search over name, author, description and file", () => {
    expect(filterRows(rows, "online", [], "").map((r) => r.key)).toEqual(["https://h/can.js"]);
    expect(filterRows(rows, "all", ["demo"], "").map((r) => r.key)).toEqual(["mine.js"]);
    expect(filterRows(rows, "all", ["decode"], "ann")).toEqual([]);
    expect(filterRows(rows, "all", [], "  ANN ").map((r) => r.key)).toEqual(["https://h/can.js"]);
    expect(filterRows(rows, "installed", [], "i2c.JS").map((r) => r.key)).toEqual(["i2c.js"]);
  });

  test("the capability chooser's label", () => {
    expect([capsLabel([]), capsLabel(["pattern"]), capsLabel(["decode", "demo"])]).toEqual(["Any capability", "Pattern generator", "2 capabilities"]);
  });

  test("empty lists", () => {
    expect([emptyText(0, true), emptyText(0, false), emptyText(3, false)]).toEqual([
      "No scripts yet, downloading…",
      "No scripts installed and no catalogue available",
      "Nothing matches these filters",
    ]);
  });
});

test("shift-click after a ctrl-click selects the shown rows in between", () => {
  const shown = ["a", "b", "c", "d", "e"];
  let sel = clickSelection([], "b", shown, { ctrl: false, shift: false });
  sel = clickSelection(sel, "d", shown, { ctrl: true, shift: false });
  expect(sel).toEqual(["b", "d"]);
  expect(clickSelection(sel, "a", shown, { ctrl: false, shift: true }).sort()).toEqual(["a", "b", "c", "d"]);
  expect(clickSelection(sel, "d", shown, { ctrl: true, shift: false })).toEqual(["b"]);
  expect(clickSelection(sel, "e", shown, { ctrl: false, shift: false })).toEqual(["e"]);
});

test.each([
  [{ status: "started" }, "", "Syncing with the online library…"],
  [{ status: "offline" }, "", "Offline: online library unreachable"],
  [{ status: "offline", error: "network: refused" }, "", "Offline: network: refused"],
  [{ status: "idle" }, "HTTP 404", "Catalogue unavailable: HTTP 404"],
  [{ status: "done", downloaded: 2, skipped: 1 }, "", "Sync done: 2 new, 1 kept (edited locally)"],
  [{ status: "done" }, "", "Library up to date"],
  [{ status: "idle" }, "", "4 installed · 2 to update · 1 not installed yet"],
])("status %j with list error %j: %j", (s, err, want) =>
  expect(libraryStatus(rows, { downloaded: 0, updated: 0, skipped: 0, failed: 0, ...s }, err)).toBe(want),
);

test("the delete question names what is still in use", () => {
  expect(deleteQuestion(["a.js", "b.js"], [{ file_name: "b.js", instances: 2, workspaces: 1 }])).toBe(
    "Delete permanently:\n\na.js\nb.js\n\nStill in use: b.js (2 instance(s) in 1 workspace(s)). Those decoders keep running with the code already loaded.",
  );
  expect(deleteQuestion(["a.js"], [])).toBe("Delete permanently:\n\na.js");
});

test("a copy's file name", () => {
  expect([copyName("uart.js"), copyName("UART.JS"), copyName("x")]).toEqual(["uart_copy.js", "UART_copy.js", "x_copy.js"]);
});

import { describe, expect, it } from "vitest";
import { CATALOGUE, isSection } from "./catalogue";
import { searchSettings } from "./search";

describe("settings search", () => {
  const cases: [string, string | null][] = [
    ["wheel zoom", "navigation.wheel.hzoom"],
    ["WHEEL   Zoom", "navigation.wheel.hzoom"],
    ["theme", "appearance.theme"],
    ["palette", "appearance.theme"],
    ["password", "network.proxyFields"],
    ["4911", "server.localPort"],
    ["morvane", "report.actions"],
    ["save", "shortcut:ws.save"],
    ["zoom in", "shortcut:view.zoomIn"],
    ["xyzzy", null],
    ["theme xyzzy", null],
    ["   ", null],
  ];
  it.each(cases)("%s finds %s first", (q, first) => {
    const hits = searchSettings(q, CATALOGUE);
    expect(hits[0]?.id ?? null).toBe(first);
  });

  it("keeps catalogue order among equal totals", () => {
    const ids = searchSettings("mouse wheel", CATALOGUE).map((e) => e.id);
    expect(ids.slice(0, 4)).toEqual(["navigation.wheel", "navigation.wheel.hscroll", "navigation.wheel.hzoom", "navigation.wheel.vscroll"]);
  });

  it("knows its sections", () => {
    expect(isSection("Report")).toBe(true);
    expect(isSection("report")).toBe(false);
    expect(isSection(null)).toBe(false);
  });
});

import { describe, expect, it } from "vitest";
import type { WheelMod } from "./settings";
import { wheelAction, wheelModifier } from "./wheelAction";

describe("wheel over the plot", () => {
  const w = (hscroll: WheelMod, hzoom: WheelMod, vscroll: WheelMod) => ({ hscroll, hzoom, vscroll });
  it.each([
    // Distinct modifiers: each does its own action, an unbound one nothing.
    [w("none", "ctrl", "shift"), "none", "hscroll"],
    [w("none", "ctrl", "shift"), "ctrl", "hzoom"],
    [w("none", "ctrl", "shift"), "shift", "vscroll"],
    [w("none", "ctrl", "shift"), "alt", null],
    // Shared modifiers: zoom before vertical scroll before horizontal scroll.
    [w("none", "none", "none"), "none", "hzoom"],
    [w("alt", "ctrl", "alt"), "alt", "vscroll"],
    [w("shift", "shift", "none"), "shift", "hzoom"],
    [w("ctrl", "alt", "ctrl"), "ctrl", "vscroll"],
  ] as const)("%o with %s gives %s", (setting, mod, action) => {
    expect(wheelAction(mod, setting)).toBe(action);
  });

  it("reads Ctrl before Shift before Alt when several are held", () => {
    expect(wheelModifier({ ctrlKey: true, shiftKey: true, altKey: true })).toBe("ctrl");
    expect(wheelModifier({ ctrlKey: false, shiftKey: true, altKey: true })).toBe("shift");
    expect(wheelModifier({ ctrlKey: false, shiftKey: false, altKey: false })).toBe("none");
  });
});

// What a wheel turn over the plot does. Nothing stops two actions from sharing
// a modifier in the settings: zoom then wins over vertical scroll, and
// vertical over horizontal scroll.
import type { WheelMod, WheelSetting } from "./settings";
export type WheelAction = "hzoom" | "vscroll" | "hscroll" | null;

export function wheelModifier(e: { ctrlKey: boolean; shiftKey: boolean; altKey: boolean }): WheelMod {
  return e.ctrlKey ? "ctrl" : e.shiftKey ? "shift" : e.altKey ? "alt" : "none";
}

export function wheelAction(mod: WheelMod, w: WheelSetting): WheelAction {
  if (mod === w.hzoom) return "hzoom";
  if (mod === w.vscroll) return "vscroll";
  if (mod === w.hscroll) return "hscroll";
  return null;
}

// The docking geometry of the main window, in CSS pixels.
export type Zone = "right" | "bottom";

export const RIGHT_ZONE_W = 56;
export const BOTTOM_ZONE_H = 150;
export const STATUS_H = 24;
export const BOTTOM_ZONE_LEFT = 280;

/** The zone under a point of a main window of that size: the right edge, the bottom band past the dock, or none. */
export function zoneAt(p: { x: number; y: number }, width: number, height: number): Zone | null {
  if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return null;
  if (p.x > width - RIGHT_ZONE_W) return "right";
  if (p.y > height - STATUS_H - BOTTOM_ZONE_H && p.x > BOTTOM_ZONE_LEFT) return "bottom";
  return null;
}

/** A right-docked view: at least 240 pixels, at most 60 % of the window. */
export const clampRightWidth = (w: number, windowW: number) => Math.max(240, Math.min(w, windowW * 0.6));
/** The bottom panel: at least 100 pixels, at most 65 % of the window. */
export const clampBottomHeight = (h: number, windowH: number) => Math.max(100, Math.min(h, windowH * 0.65));

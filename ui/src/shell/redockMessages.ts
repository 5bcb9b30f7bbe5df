// What the view link's re-dock messages do in the main window.
import type { Placement } from "./dockModel";
import type { Zone } from "./dockGeometry";

export type Hint = { zone: Zone; rightW: number; bottomH: number };

const zoneOf = (v: unknown): Zone | null => (v === "right" || v === "bottom" ? v : null);
const num = (v: unknown, d: number) => (typeof v === "number" && Number.isFinite(v) ? v : d);

/** What a re-dock message does in the main window: the hint to show (or none) and the placement to set. */
export function redockEffect(msg: Record<string, unknown>, isActive: boolean): { hint?: Hint | null; place?: { view: string; zone: Placement } } | null {
  if (msg.redockDrag && typeof msg.redockDrag === "object") {
    const d = msg.redockDrag as Record<string, unknown>;
    const zone = zoneOf(d.zone);
    return { hint: isActive && zone ? { zone, rightW: num(d.rightW, 400), bottomH: num(d.bottomH, 240) } : null };
  }
  if (msg.redockDrop && typeof msg.redockDrop === "object") {
    const d = msg.redockDrop as Record<string, unknown>;
    const zone = zoneOf(d.zone);
    return { hint: null, place: zone && typeof d.view === "string" ? { view: d.view, zone } : undefined };
  }
  return null;
}

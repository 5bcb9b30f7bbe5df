// What the overlay paints from the workspace's records: the frame its painters share, their
// common drawing helpers, and the markers.
import { drawingPalette, hexRgb } from "../theme/themes";
import type { Item, Point } from "../stores/itemsCache";
import type { Viewport } from "../viewmodel/viewport";
import { markerFlagText, type CarriedMarker, type MarkerRec, type MeasureRec, type PendingMeasure } from "../viewmodel/annotationRecords";

function shade(hex: string, f: number): string {
  const [r, g, b] = hexRgb(hex);
  const t = f >= 0 ? 255 : 0;
  const k = Math.abs(f);
  return `rgb(${Math.round(r + (t - r) * k)}, ${Math.round(g + (t - g) * k)}, ${Math.round(b + (t - b) * k)})`;
}

export type AnnotationFrame = {
  width: number;
  plotTop: number;
  plotBottom: number;
  vp: Viewport;
  sampleRate: number;
  stateMode: boolean;
  /** Displayed channel rows: screen top, signal height and the whole row's height with its lanes (the signal band when absent). */
  rows: { channel: number; top: number; sigH: number; h?: number }[];
  items: (channel: number, from: number, to: number, minLen: number) => Item[];
  markers: MarkerRec[];
  measures: MeasureRec[];
  hoveredMarkerId: number | null;
  selectedMarkerId: number | null;
  selectedMeasureId: number | null;
  now: number;
  /** Pointer position in plot pixels, for the hovered item. */
  pointer?: { x: number; y: number } | null;
  /** The points of an item, or undefined while they are not known (asked for by the callee). */
  pointsOf?: (item: Item) => Point[] | undefined;
  /** The marker being placed or carried: drawn at the pointer, faded and unfolded, instead of where the server has it. */
  carried?: CarriedMarker | null;
  /** The measure being placed (a dashed preview) or moved (drawn where it goes instead of the server's copy). */
  pending?: PendingMeasure | null;
};

export const ITEM_FONT = "11px Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace";
export const SMALL_MONO = "10px Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace";

export function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
}

export function paintMarkers(ctx: CanvasRenderingContext2D, f: AnnotationFrame): void {
  const p = drawingPalette();
  const c = f.carried ?? null;
  // The carried marker last, over the others.
  const drawn = f.markers.filter((m) => !c || m.id !== c.id).map((m) => ({ m, isCarried: false }));
  if (c) drawn.push({ m: { id: c.id ?? -1, sample: c.sample, label: c.label, trigger: false }, isCarried: true });
  for (const { m, isCarried } of drawn) {
    const x = Math.round((m.sample - f.vp.first) / f.vp.spp) + 0.5;
    if (x < -20 || x > f.width + 20) continue;
    ctx.globalAlpha = isCarried ? 0.55 : 1;
    const selected = !isCarried && m.id === f.selectedMarkerId;
    const unfolded = isCarried || selected || m.id === f.hoveredMarkerId;
    const base = m.trigger ? p.trigger : p.marker;
    const colour = selected ? shade(base, 0.4) : base;
    ctx.save();
    ctx.strokeStyle = colour;
    ctx.lineWidth = selected ? 2 : 1;
    if (selected) {
      ctx.shadowColor = colour;
      ctx.shadowBlur = 5;
    }
    ctx.beginPath();
    ctx.moveTo(x, f.plotTop - 4);
    ctx.lineTo(x, f.plotBottom);
    ctx.stroke();
    ctx.restore();
    const text = markerFlagText(m, unfolded, f.stateMode, f.sampleRate);
    ctx.font = "bold 10px 'Segoe UI', 'DejaVu Sans', sans-serif";
    const w = ctx.measureText(text).width + 10;
    const fy = f.plotBottom - 18;
    ctx.fillStyle = colour;
    roundRect(ctx, x - 1, fy, w, 14, 3);
    ctx.fill();
    ctx.save();
    if (selected) {
      ctx.fillStyle = shade(base, -0.8);
      ctx.shadowColor = colour;
      ctx.shadowBlur = 7;
    } else ctx.fillStyle = p.bg1;
    ctx.textAlign = "left";
    ctx.textBaseline = "middle";
    ctx.fillText(text, x + 4, fy + 7.5);
    ctx.restore();
  }
  ctx.globalAlpha = 1;
  ctx.textBaseline = "top";
}

// The strip below the rows: a scroll track, or the miniview with its view window and grips.
import { drawingPalette, inkRgba } from "../theme/themes";
import type { Viewport } from "../viewmodel/viewport";
import { STRIP_H, stripLeft } from "./overlayMetrics";
import type { OverlayInput } from "./overlayInput";

export function paintStrip(ctx: CanvasRenderingContext2D, o: OverlayInput, plotBottom: number): void {
  const p = drawingPalette();
  const h = o.bottomH ?? STRIP_H;
  ctx.fillStyle = p.bg1;
  ctx.fillRect(0, plotBottom, o.width, h);
  ctx.fillStyle = p.border;
  ctx.fillRect(0, plotBottom, o.width, 1);
  const sw = stripWindow(o);
  if (!sw) return;
  const mv = o.miniview;
  if (!mv) {
    // An 8-pixel track and a thumb of at least 20 pixels kept inside it.
    ctx.fillStyle = inkRgba(0.07);
    ctx.beginPath();
    ctx.roundRect(sw.left, plotBottom + (h - 8) / 2, sw.w, 8, 4);
    ctx.fill();
    const tw = Math.min(sw.w, Math.max(20, sw.x1 - sw.x0));
    const tx = Math.min(sw.left + sw.w - tw, Math.max(sw.left, sw.x0));
    ctx.fillStyle = inkRgba(0.3);
    ctx.beginPath();
    ctx.roundRect(tx, plotBottom + (h - 8) / 2, tw, 8, 4);
    ctx.fill();
    return;
  }
  ctx.drawImage(mv.image, sw.left, plotBottom, sw.w, h);
  ctx.fillStyle = p.border;
  ctx.fillRect(sw.left, plotBottom, sw.w, 1);
  for (const m of o.annotations?.markers ?? []) {
    const x = Math.round(sw.left + (m.sample / o.total) * sw.w) + 0.5;
    ctx.fillStyle = m.trigger ? p.trigger : p.marker;
    ctx.fillRect(x - 0.5, plotBottom + 1, 1, h - 1);
  }
  const ww = Math.max(3, sw.x1 - sw.x0);
  ctx.fillStyle = inkRgba(0.14);
  ctx.fillRect(sw.x0, plotBottom + mv.y, ww, mv.h);
  ctx.strokeStyle = inkRgba(0.55);
  ctx.lineWidth = 1;
  ctx.strokeRect(sw.x0 + 0.5, plotBottom + mv.y + 0.5, ww - 1, mv.h - 1);
  const gh = Math.min(16, Math.max(6, mv.h - 8));
  for (const [side, x] of [
    ["left", sw.x0],
    ["right", sw.x0 + ww],
  ] as const) {
    const hot = mv.grip === side;
    const gw = hot ? 6 : 4;
    ctx.fillStyle = inkRgba(hot ? 0.95 : 0.75);
    ctx.fillRect(x - gw / 2, plotBottom + mv.y + (mv.h - gh) / 2, gw, gh);
  }
}

/** The view window in the bottom strip, in CSS pixels. */
export function stripWindow(o: { width: number; vp: Viewport; total: number; hasData: boolean; headerW: number }) {
  if (!o.hasData || !(o.total > 0)) return null;
  const left = stripLeft(o.headerW);
  const w = Math.max(1, o.width - 36 - left);
  const a = Math.min(1, Math.max(0, o.vp.first / o.total));
  const b = Math.min(1, Math.max(0, (o.vp.first + o.width * o.vp.spp) / o.total));
  return { x0: left + a * w, x1: left + b * w, left, w };
}

/** Strip handles: "right" or "left" near the window's edges. */
export function stripHandleAt(x: number, left: number, right: number): "left" | "right" | null {
  const reach = right - left >= 16 ? 4 : 0;
  if (x >= right - reach && x <= right + 6) return "right";
  if (x >= left - 6 && x <= left + reach) return "left";
  return null;
}

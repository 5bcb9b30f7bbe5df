// The overlay's decoded items: their boxes and texts, and the points of the hovered one.
import { drawingPalette, rgba } from "../theme/themes";
import type { Item, Point } from "../stores/itemsCache";
import { ITEM_FONT, SMALL_MONO, type AnnotationFrame } from "./overlayAnnotations";
import { drawnItemRange } from "../stores/itemsWindow";

/** The remembered points of hovered items: at most 512, then the oldest go down to 256. */
export class ItemPoints {
  private map = new Map<string, Point[]>();
  private asked = new Set<string>();

  constructor(
    private readonly fetch: (item: Item) => Promise<Point[]>,
    private readonly arrived: () => void,
  ) {}

  private static key(it: Item): string {
    return `${it.instanceId}|${it.channel}|${it.start}|${it.end}`;
  }

  get(it: Item): Point[] | undefined {
    const k = ItemPoints.key(it);
    const got = this.map.get(k);
    if (got) return got;
    if (!this.asked.has(k)) {
      this.asked.add(k);
      void this.fetch(it).then((pts) => {
        this.asked.delete(k);
        this.map.set(k, pts);
        if (this.map.size > 512) {
          for (const old of this.map.keys()) {
            if (this.map.size <= 256) break;
            if (old !== k) this.map.delete(old);
          }
        }
        this.arrived();
      });
    }
    return undefined;
  }

  get size(): number {
    return this.map.size;
  }
}

function paintPoints(ctx: CanvasRenderingContext2D, pts: Point[], f: AnnotationFrame, y: number, h: number): void {
  const p = drawingPalette();
  ctx.font = SMALL_MONO;
  ctx.fillStyle = p.textHi;
  ctx.strokeStyle = p.textHi;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  const cy = y + h / 2;
  for (const pt of pts) {
    const x = (pt.sample - f.vp.first) / f.vp.spp;
    if (x < -10 || x > f.width + 10) continue;
    const tri = (dx: number, dy: number) => {
      ctx.beginPath();
      ctx.moveTo(x + dx * 4, cy + dy * 4);
      ctx.lineTo(x - dx * 4 - dy * 4, cy - dy * 4 + dx * 4);
      ctx.lineTo(x - dx * 4 + dy * 4, cy - dy * 4 - dx * 4);
      ctx.closePath();
      ctx.fill();
    };
    if (pt.shape === 0) ctx.fillText("0", x, cy);
    else if (pt.shape === 1) ctx.fillText("1", x, cy);
    else if (pt.shape === 2) {
      ctx.beginPath();
      ctx.arc(x, cy, 2.4, 0, Math.PI * 2);
      ctx.fill();
    } else if (pt.shape === 4) ctx.fillText("×", x, cy);
    else if (pt.shape === 5) tri(0, -1);
    else if (pt.shape === 6) tri(0, 1);
    else if (pt.shape === 7) tri(1, 0);
    else if (pt.shape === 8) tri(-1, 0);
    else {
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(Math.round(x) + 0.5, y + 2);
      ctx.lineTo(Math.round(x) + 0.5, y + h - 2);
      ctx.stroke();
    }
  }
}

const widths = new Map<string, number>();

/** Text widths in the item font, cached; the cache starts over beyond 8192 entries. */
export function itemTextWidth(ctx: CanvasRenderingContext2D, text: string): number {
  let w = widths.get(text);
  if (w === undefined) {
    if (widths.size >= 8192) widths.clear();
    w = ctx.measureText(text).width;
    widths.set(text, w);
  }
  return w;
}

export function paintItems(ctx: CanvasRenderingContext2D, f: AnnotationFrame): void {
  const p = drawingPalette();
  // The same range the items store holds a large instance's window around.
  const { from, to } = drawnItemRange(f.vp.first, f.vp.spp, f.width);
  ctx.font = ITEM_FONT;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  for (const r of f.rows) {
    const items = f.items(r.channel, from, to, 2 * f.vp.spp);
    if (!items.length) continue;
    const h = Math.min(20, r.sigH - 12);
    if (h <= 0) continue;
    const cy = r.top + r.sigH / 2;
    const y = cy - h / 2;
    if (y < f.plotTop - 4 || y + h > f.plotBottom + 4) continue;
    const pointerIn = f.pointer && f.pointer.y >= cy - h / 2 && f.pointer.y <= cy + h / 2 ? f.pointer.x : null;
    const hoverSample = pointerIn === null ? null : f.vp.first + pointerIn * f.vp.spp;
    for (const it of items) {
      const x0 = Math.max(-5, (it.start - f.vp.first) / f.vp.spp);
      const x1 = Math.min(f.width + 5, (it.end - f.vp.first) / f.vp.spp);
      const w = x1 - x0;
      if (w < 2) continue;
      const [border, fill] =
        it.emphasis === 1
          ? [p.marker, rgba(p.itemOkFill, 0.96)]
          : it.emphasis === 2
            ? [p.itemWarn, p.itemWarnFill]
            : it.emphasis === 3
              ? [p.err, p.itemErrFill]
              : [rgba(p.itemPlain, 0.9), p.itemPlainFill];
      ctx.fillStyle = fill;
      ctx.fillRect(x0, y, w, h);
      ctx.strokeStyle = border;
      ctx.lineWidth = 1;
      ctx.strokeRect(x0 + 0.5, y + 0.5, w - 1, h - 1);
      const hovered = hoverSample !== null && hoverSample >= it.start && hoverSample < it.end && f.pointsOf;
      const pts = hovered ? f.pointsOf!(it) : undefined;
      if (pts) {
        paintPoints(ctx, pts, f, y, h);
        ctx.font = ITEM_FONT;
      } else if (w > 12) {
        const text = it.content.find((t) => itemTextWidth(ctx, t) < w - 8);
        if (text !== undefined) {
          ctx.fillStyle = p.textHi;
          ctx.fillText(text, x0 + w / 2, cy);
        }
      }
    }
  }
  ctx.textAlign = "left";
  ctx.textBaseline = "top";
}

// Dragging an interactive waveform preview: the bottom strip's thumb (in a
// miniview whose rows overflow, its height scrolls the rows too), the vertical
// scroll thumb at the right edge, or elsewhere a pan in both directions.
import { SPAN, clampView, type View } from "./demoSignals";
import { STRIP, plotBox, type Picture } from "./picture";

export type Pan = { view: View; scroll: number };
type Grab = "strip" | "vthumb" | "plot";

/** Where the view's box sits in the strip, horizontally and (for overflowing rows) vertically. */
export function stripBox(p: Picture, w: number, h: number) {
  const box = plotBox(p, w, h);
  const pw = box.right - box.left;
  const rowsH = p.channels.length * (p.rowHeight ?? 34);
  const plotH = box.bottom - box.top;
  const x0 = (p.view.first / SPAN) * w;
  const x1 = ((p.view.first + p.view.spp * pw) / SPAN) * w;
  const sh = p.strip ? STRIP[p.strip] : 0;
  const over = rowsH > plotH;
  const y0 = box.bottom + (over ? ((p.scroll ?? 0) / rowsH) * sh : 0);
  const y1 = over ? y0 + (plotH / rowsH) * sh : box.bottom + sh;
  return { x0, x1, y0, y1, top: box.bottom, height: sh, rowsH, plotH, over };
}

export function previewDrag(picture: (w: number, h: number) => Picture, set: (p: Pan) => void) {
  let grab: Grab = "plot";
  let last = { x: 0, y: 0 };
  return (kind: "down" | "move" | "up", x: number, y: number, w: number, h: number) => {
    const p = picture(w, h);
    const box = plotBox(p, w, h);
    const pw = box.right - box.left;
    const s = stripBox(p, w, h);
    const maxScroll = Math.max(0, s.rowsH - s.plotH);
    const apply = (first: number, scroll: number) => set({ view: clampView({ first, spp: p.view.spp }, pw), scroll: Math.min(maxScroll, Math.max(0, scroll)) });
    if (kind === "down") {
      last = { x, y };
      if (p.strip && y >= s.top) {
        grab = "strip";
        // Pressed outside the box: the box jumps to centre on the pointer, then follows it.
        const inX = x >= s.x0 && x <= Math.max(s.x1, s.x0 + 3);
        const inY = !s.over || p.strip !== "miniview" || (y >= s.y0 && y <= s.y1);
        if (!inX || !inY) {
          const first = inX ? p.view.first : p.view.first + ((x - (s.x0 + s.x1) / 2) / w) * SPAN;
          const scroll = p.strip === "miniview" && s.over && !inY ? (p.scroll ?? 0) + ((y - (s.y0 + s.y1) / 2) / s.height) * s.rowsH : (p.scroll ?? 0);
          apply(first, scroll);
        }
      } else if (s.over && p.vbar && x >= w - 12 && y >= box.top) grab = "vthumb";
      else grab = "plot";
      return;
    }
    if (kind !== "move") return;
    const dx = x - last.x;
    const dy = y - last.y;
    last = { x, y };
    const scroll = p.scroll ?? 0;
    if (grab === "strip") apply(p.view.first + (dx / w) * SPAN, p.strip === "miniview" && s.over ? scroll + (dy / s.height) * s.rowsH : scroll);
    else if (grab === "vthumb") apply(p.view.first, scroll + (dy * s.rowsH) / s.plotH);
    else apply(p.view.first - dx * p.view.spp, scroll - dy);
  };
}

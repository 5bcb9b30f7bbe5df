// Draws a preview picture: rows of demo signals, marks, spans, ruler, labels, bottom strip, progress and cursor.
import { DEMO_SIGNALS, SPAN, type DemoSignal, type View } from "./demoSignals";
import type { Palette } from "../../theme/themes";
import { formatTime, formatTimeAuto } from "../../format/quantity";

export type Picture = {
  channels: ReadonlyArray<DemoSignal>;
  view: View;
  rowHeight?: number;
  labels?: number;
  scroll?: number;
  strip?: "miniview" | "scrollbar" | null;
  ruler?: boolean;
  progress?: number;
  filled?: boolean;
  marks?: number[];
  spans?: { row: number; from: number; to: number }[];
  vbar?: boolean;
  cursor?: { x: number; y: number; pressed: boolean };
  lifted?: number;
  offsets?: number[];
  until?: number;
};

export const STRIP = { miniview: 40, scrollbar: 34 };
const RATE = 100e6;

export function plotBox(p: Picture, w: number, h: number) {
  const top = p.ruler ? 16 : 0;
  const bottom = h - (p.strip ? STRIP[p.strip] : 0) - (p.progress !== undefined ? 6 : 0);
  return { left: p.labels ?? 0, top, right: w, bottom };
}

export function drawPicture(ctx: CanvasRenderingContext2D, w: number, h: number, p: Picture, pal: Palette): void {
  const rh = p.rowHeight ?? 34;
  const box = plotBox(p, w, h);
  const pw = box.right - box.left;
  const xOf = (s: number) => box.left + (s - p.view.first) / p.view.spp;
  const until = p.until ?? SPAN;
  const scroll = p.scroll ?? 0;
  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = pal.waveVoid;
  ctx.fillRect(0, 0, w, h);
  ctx.save();
  ctx.beginPath();
  ctx.rect(box.left, box.top, pw, box.bottom - box.top);
  ctx.clip();
  const order = p.channels.map((_, i) => i).filter((i) => i !== p.lifted);
  if (p.lifted !== undefined) order.push(p.lifted);
  const rowTop = (i: number) => box.top + i * rh - scroll + (p.offsets?.[i] ?? 0);
  for (const i of order) {
    const s = p.channels[i];
    const top = rowTop(i);
    ctx.fillStyle = i % 2 ? pal.waveRowAlt : pal.waveRow;
    ctx.fillRect(box.left, top, pw, rh);
    ctx.fillStyle = pal.waveSep;
    ctx.fillRect(box.left, top + rh - 1, pw, 1);
    drawSignal(ctx, s, top, rh, xOf, box.left, box.right, until, p.filled ?? false, pal);
  }
  ctx.fillStyle = pal.trigger;
  for (const m of p.marks ?? []) ctx.fillRect(Math.round(xOf(m)), box.top, 1, box.bottom - box.top);
  for (const sp of p.spans ?? []) drawSpan(ctx, xOf(sp.from), xOf(sp.to), rowTop(sp.row) + rh / 2, sp.to - sp.from, pal);
  const rowsH = p.channels.length * rh;
  const plotH = box.bottom - box.top;
  if (p.vbar && rowsH > plotH) {
    ctx.fillStyle = pal.border;
    ctx.fillRect(w - 6, box.top, 4, plotH);
    const th = Math.max(12, (plotH / rowsH) * plotH);
    ctx.fillStyle = pal.textDim;
    ctx.fillRect(w - 6, box.top + (scroll / rowsH) * plotH, 4, th);
  }
  ctx.restore();
  if (p.ruler) drawRuler(ctx, w, box.left, p.view, pal);
  if (box.left > 0) drawLabels(ctx, p, box, rowTop, rh, pal);
  if (p.strip) drawStrip(ctx, p, w, box.bottom, STRIP[p.strip], until, pal);
  if (p.progress !== undefined) {
    const y = h - 6 + 1.5;
    ctx.fillStyle = pal.border;
    ctx.fillRect(0, y, w, 3);
    ctx.fillStyle = pal.accent;
    ctx.fillRect(0, y, w * Math.min(1, Math.max(0, p.progress)), 3);
  }
  if (p.cursor) drawCursor(ctx, p.cursor, pal);
}

function drawSignal(
  ctx: CanvasRenderingContext2D,
  s: DemoSignal,
  top: number,
  rh: number,
  xOf: (s: number) => number,
  left: number,
  right: number,
  until: number,
  filled: boolean,
  pal: Palette,
): void {
  const m = Math.min(9, 0.28 * rh);
  const hi = top + m;
  const lo = top + rh - m;
  const colour = (pal as Record<string, string>)[s.colour] || pal.text;
  const xEnd = Math.min(right, xOf(until));
  let level = s.startHigh;
  const segs: [number, number, boolean][] = [];
  let from = xOf(0);
  for (const e of s.edges) {
    if (e > until) break;
    segs.push([from, xOf(e), level]);
    level = !level;
    from = xOf(e);
  }
  segs.push([from, xEnd, level]);
  if (filled) {
    ctx.globalAlpha = 0.16;
    ctx.fillStyle = colour;
    for (const [a, b, l] of segs) if (l && b > left && a < right) ctx.fillRect(Math.max(left, a), hi, Math.min(b, xEnd) - Math.max(left, a), lo - hi);
    ctx.globalAlpha = 1;
  }
  ctx.strokeStyle = colour;
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  let started = false;
  for (const [a, b, l] of segs) {
    if (b < left || a > xEnd) continue;
    const y = l ? hi : lo;
    const x0 = Math.max(left - 2, a);
    const x1 = Math.min(b, xEnd);
    if (!started) {
      ctx.moveTo(x0, y);
      started = true;
    } else ctx.lineTo(x0, y);
    ctx.lineTo(x1, y);
  }
  ctx.stroke();
}

function drawSpan(ctx: CanvasRenderingContext2D, x0: number, x1: number, y: number, samples: number, pal: Palette): void {
  if (x1 - x0 < 8) return;
  const text = formatTimeAuto(samples / RATE, RATE);
  ctx.font = "10px system-ui, sans-serif";
  const tw = ctx.measureText(text).width;
  const withText = x1 - x0 >= tw + 16;
  const mid = (x0 + x1) / 2;
  ctx.strokeStyle = ctx.fillStyle = pal.markerText;
  ctx.lineWidth = 1;
  ctx.beginPath();
  if (withText) {
    ctx.moveTo(x0, y);
    ctx.lineTo(mid - tw / 2 - 3, y);
    ctx.moveTo(mid + tw / 2 + 3, y);
    ctx.lineTo(x1, y);
  } else {
    ctx.moveTo(x0, y);
    ctx.lineTo(x1, y);
  }
  ctx.moveTo(x0 + 4, y - 4);
  ctx.lineTo(x0, y);
  ctx.lineTo(x0 + 4, y + 4);
  ctx.moveTo(x1 - 4, y - 4);
  ctx.lineTo(x1, y);
  ctx.lineTo(x1 - 4, y + 4);
  ctx.stroke();
  if (withText) {
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(text, mid, y);
    ctx.textAlign = "left";
  }
}

/** The smallest of 1, 2 and 5 times a power of ten that spans at least 40 pixels. */
export function tickStep(spp: number): number {
  const want = 40 * spp;
  let p = 1;
  while (p * 10 <= want) p *= 10;
  for (const m of [1, 2, 5, 10]) if (m * p >= want) return m * p;
  return 10 * p;
}

function drawRuler(ctx: CanvasRenderingContext2D, w: number, left: number, v: View, pal: Palette): void {
  ctx.fillStyle = pal.bg0;
  ctx.fillRect(0, 0, w, 16);
  ctx.fillStyle = pal.border;
  ctx.fillRect(0, 15, w, 1);
  const step = tickStep(v.spp);
  ctx.font = "10px system-ui, sans-serif";
  ctx.textBaseline = "alphabetic";
  for (let s = Math.ceil(v.first / step) * step; ; s += step) {
    const x = left + (s - v.first) / v.spp;
    if (x > w) break;
    if (s < 0 || x < left) continue;
    ctx.fillStyle = pal.textDim;
    ctx.fillRect(Math.round(x), 12, 1, 4);
    ctx.fillText(formatTime(s / RATE, 3), x + 2, 11);
  }
}

function drawLabels(ctx: CanvasRenderingContext2D, p: Picture, box: ReturnType<typeof plotBox>, rowTop: (i: number) => number, rh: number, pal: Palette): void {
  ctx.fillStyle = pal.bg1;
  ctx.fillRect(0, box.top, box.left, box.bottom - box.top);
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, box.top, box.left, box.bottom - box.top);
  ctx.clip();
  ctx.font = "10px system-ui, sans-serif";
  ctx.textBaseline = "middle";
  p.channels.forEach((s, i) => {
    const top = rowTop(i);
    if (i === p.lifted) {
      ctx.fillStyle = pal.bg0;
      ctx.fillRect(0, top, box.left, rh);
      ctx.strokeStyle = pal.accent;
      ctx.strokeRect(0.5, top + 0.5, box.left - 1, rh - 1);
    }
    ctx.fillStyle = (pal as Record<string, string>)[s.colour] || pal.text;
    ctx.fillRect(4, top + rh / 2 - 4, 3, 8);
    ctx.fillStyle = pal.textDim;
    ctx.fillText(s.label, 11, top + rh / 2);
  });
  ctx.restore();
  ctx.fillStyle = pal.border;
  ctx.fillRect(box.left - 1, box.top, 1, box.bottom - box.top);
}

function drawStrip(ctx: CanvasRenderingContext2D, p: Picture, w: number, top: number, h: number, until: number, pal: Palette): void {
  const pw = w - (p.labels ?? 0);
  const viewEnd = p.view.first + p.view.spp * pw;
  const total = p.strip === "scrollbar" && p.until !== undefined ? Math.max(until, viewEnd) : SPAN;
  const x0 = (p.view.first / total) * w;
  const x1 = (viewEnd / total) * w;
  if (p.strip === "miniview") {
    ctx.globalAlpha = 0.8;
    ctx.fillStyle = pal.bgVoid;
    ctx.fillRect(0, top, w, h);
    ctx.globalAlpha = 1;
    DEMO_SIGNALS.forEach((s, i) => {
      ctx.fillStyle = (pal as Record<string, string>)[s.colour] || pal.text;
      const y = top + 4 + (i * (h - 8)) / DEMO_SIGNALS.length;
      for (const e of s.edges) ctx.fillRect(Math.round((e / SPAN) * w), y, 1, (h - 8) / DEMO_SIGNALS.length - 1);
    });
    const bw = Math.max(3, x1 - x0);
    // As tall as the share of rows shown when they overflow.
    const rowsH = p.channels.length * (p.rowHeight ?? 34);
    const plotH = top - (p.ruler ? 16 : 0);
    const by = rowsH > plotH ? top + 1 + ((p.scroll ?? 0) / rowsH) * (h - 2) : top + 1;
    const bh = rowsH > plotH ? Math.max(3, (plotH / rowsH) * (h - 2)) : h - 2;
    ctx.fillStyle = `rgba(${pal.inkRgb}, 0.14)`;
    ctx.fillRect(x0, by, bw, bh);
    ctx.strokeStyle = `rgba(${pal.inkRgb}, 0.55)`;
    ctx.strokeRect(x0 + 0.5, by + 0.5, bw - 1, bh - 1);
  } else {
    ctx.fillStyle = pal.bg0;
    ctx.fillRect(0, top, w, h);
    ctx.fillStyle = pal.border;
    roundRect(ctx, 4, top + h / 2 - 4, w - 8, 8, 4);
    ctx.fillStyle = pal.textDim;
    const tw = Math.max(20, x1 - x0);
    roundRect(ctx, Math.max(4, Math.min(w - 4 - tw, x0)), top + h / 2 - 4, tw, 8, 4);
  }
}

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
  ctx.fill();
}

function drawCursor(ctx: CanvasRenderingContext2D, c: { x: number; y: number; pressed: boolean }, pal: Palette): void {
  if (c.pressed) {
    ctx.strokeStyle = pal.accent;
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.arc(c.x, c.y, 7, 0, Math.PI * 2);
    ctx.stroke();
  }
  ctx.beginPath();
  ctx.moveTo(c.x, c.y);
  ctx.lineTo(c.x, c.y + 14);
  ctx.lineTo(c.x + 4, c.y + 10);
  ctx.lineTo(c.x + 7, c.y + 16);
  ctx.lineTo(c.x + 9, c.y + 15);
  ctx.lineTo(c.x + 6, c.y + 9);
  ctx.lineTo(c.x + 11, c.y + 9);
  ctx.closePath();
  ctx.fillStyle = pal.textHi;
  ctx.strokeStyle = pal.bgVoid;
  ctx.lineWidth = 1;
  ctx.fill();
  ctx.stroke();
}

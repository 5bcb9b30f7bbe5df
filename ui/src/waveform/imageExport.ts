// The waveform as a PNG image: the plot's two canvases beside a painted header column.
import { NAME_FONT, SHORT_FONT } from "./headerColumnWidth";
import { RULER_H } from "./overlayMetrics";
import { inDesktop, pickPngSavePath, writeFileBytes } from "../host";
import { drawingPalette, inkRgba } from "../theme/themes";
import type { WaveModel } from "./waveModel";

/** `band` is the signal band: the labels sit there, the measure lanes below it (the whole row when absent). */
export type ExportRow = { top: number; h: number; band?: number; color: string; short: string; long: string };

export type ExportColours = { bgVoid: string; bg1: string; border: string; text: string; textDim: string; separator: string };

export type ExportInput = {
  /** CSS pixels; 0 when the column is collapsed. */
  headerW: number;
  dpr: number;
  /** Where the rows area ends (CSS pixels from the top): the bottom strip starts there. */
  rowsBottom: number;
  /** Displayed rows, pinned first, tops in plot coordinates (the ruler included). */
  rows: ExportRow[];
  colours: ExportColours;
  traces: CanvasImageSource;
  overlay: { width: number; height: number } & CanvasImageSource;
};

type Ctx = Pick<
  CanvasRenderingContext2D,
  | "fillStyle"
  | "strokeStyle"
  | "lineWidth"
  | "font"
  | "textAlign"
  | "textBaseline"
  | "fillRect"
  | "fillText"
  | "measureText"
  | "drawImage"
  | "beginPath"
  | "moveTo"
  | "lineTo"
  | "stroke"
  | "save"
  | "restore"
  | "rect"
  | "clip"
  | "setTransform"
>;

/** "quarvel-waveform-" and the ISO time with ":" and "." made "-". */
export const imageFileName = (now: Date) => "quarvel-waveform-" + now.toISOString().replace(/[:.]/g, "-") + ".png";

/** The longest start of `text` (with an ellipsis when cut) that fits `max` pixels. */
export function fitText(ctx: Pick<Ctx, "measureText">, text: string, max: number): string {
  if (ctx.measureText(text).width <= max) return text;
  for (let n = text.length - 1; n > 0; n--) {
    const t = text.slice(0, n).trimEnd() + "…";
    if (ctx.measureText(t).width <= max) return t;
  }
  return "";
}

function line(ctx: Ctx, x0: number, y0: number, x1: number, y1: number, colour: string): void {
  ctx.strokeStyle = colour;
  ctx.lineWidth = 1;
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
}

/** The header column, in CSS pixels on a context scaled to device pixels. */
export function paintExportHeader(ctx: Ctx, o: ExportInput, height: number): void {
  const w = o.headerW;
  const c = o.colours;
  ctx.fillStyle = c.bg1;
  ctx.fillRect(0, 0, w, height);
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, RULER_H, w, Math.max(0, o.rowsBottom - RULER_H));
  ctx.clip();
  // Pinned rows come first and lie over the scrolled ones: paint them last.
  for (let i = o.rows.length - 1; i >= 0; i--) {
    const r = o.rows[i];
    if (r.top + r.h <= RULER_H || r.top >= o.rowsBottom) continue;
    const mid = r.top + (r.band ?? r.h) / 2;
    ctx.fillStyle = c.bg1;
    ctx.fillRect(0, r.top, w, r.h);
    ctx.fillStyle = r.color;
    ctx.fillRect(8, Math.round(mid - 5), 10, 10);
    ctx.textBaseline = "middle";
    ctx.font = SHORT_FONT;
    ctx.textAlign = "right";
    ctx.fillStyle = c.textDim;
    ctx.fillText(r.short, w - 5, mid);
    const shortW = ctx.measureText(r.short).width;
    ctx.font = NAME_FONT;
    ctx.textAlign = "left";
    ctx.fillStyle = c.text;
    ctx.fillText(fitText(ctx, r.long, w - 5 - shortW - 5 - 23), 23, mid);
    line(ctx, 0, r.top + r.h - 0.5, w, r.top + r.h - 0.5, c.separator);
  }
  ctx.restore();
  line(ctx, w - 0.5, 0, w - 0.5, height, c.border);
  line(ctx, 0, RULER_H - 0.5, w, RULER_H - 0.5, c.border);
}

/** Paints the whole image on a canvas of `overlay.width + headerW x dpr` by `overlay.height` device pixels. */
export function composeImage(ctx: Ctx, o: ExportInput): void {
  const hw = Math.round(o.headerW * o.dpr);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.fillStyle = o.colours.bgVoid;
  ctx.fillRect(0, 0, o.overlay.width + hw, o.overlay.height);
  if (o.headerW > 0) {
    ctx.setTransform(o.dpr, 0, 0, o.dpr, 0, 0);
    paintExportHeader(ctx, o, o.overlay.height / o.dpr);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }
  ctx.drawImage(o.traces, hw, Math.round(RULER_H * o.dpr));
  ctx.drawImage(o.overlay, hw, 0);
}

/** The composed image as a PNG. */
export function renderImage(o: ExportInput): Promise<Blob> {
  const out = document.createElement("canvas");
  out.width = o.overlay.width + Math.round(o.headerW * o.dpr);
  out.height = o.overlay.height;
  const ctx = out.getContext("2d");
  if (!ctx) return Promise.reject(new Error("no 2D canvas"));
  composeImage(ctx, o);
  return new Promise((resolve, reject) => out.toBlob((b) => (b ? resolve(b) : reject(new Error("the image could not be encoded"))), "image/png"));
}

/** An error's own text (a DOMException is not always an Error). */
function errorText(e: unknown): string {
  return typeof e === "object" && e !== null && "message" in e ? String(e.message) : String(e);
}

/** "Save image as…": the desktop's save dialog and file writing, else a download. */
export async function saveImage(png: Promise<Blob>, now = new Date()): Promise<void> {
  const name = imageFileName(now);
  try {
    if (inDesktop()) {
      const path = await pickPngSavePath(name);
      if (!path) return;
      await writeFileBytes(path, new Uint8Array(await (await png).arrayBuffer()));
      return;
    }
    const a = document.createElement("a");
    a.href = URL.createObjectURL(await png);
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  } catch (e) {
    console.error("could not save the image:", e);
    window.alert("Could not save the image: " + errorText(e));
  }
}

/** "Copy image": the PNG onto the clipboard. */
export async function copyImage(png: Promise<Blob>): Promise<void> {
  try {
    // The item takes the promise so the copy keeps the click's user activation.
    await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
  } catch (e) {
    // A refused copy (no focus, no permission) must not pass for a copied image.
    console.error("could not copy the image:", e);
    window.alert("Could not copy the image: " + errorText(e));
  }
}

/** The waveform as it is on screen, for the image export: its canvases must be drawn first. */
export function exportInput(m: WaveModel, dpr: number): ExportInput {
  const p = drawingPalette();
  return {
    headerW: m.look.headerW(),
    dpr,
    rowsBottom: m.size().h - m.stripH(),
    rows: m.rows().map((k, i) => ({
      top: RULER_H + m.headerTop(i),
      h: m.rowH(i),
      band: m.bandH(i),
      color: m.look.rowColour(k),
      short: m.look.shortLabel(k),
      long: m.look.longLabel(k),
    })),
    colours: { bgVoid: p.bgVoid, bg1: p.bg1, border: p.border, text: p.text, textDim: p.textDim, separator: inkRgba(0.04) },
    traces: m.el.traces,
    overlay: m.el.overlay,
  };
}

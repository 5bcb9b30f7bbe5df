// What the overlay paints from the workspace's records: decoded items, measures and markers.
import { formatFrequency, formatSampleCount, formatSeconds12, formatTimeAuto, formatTimeGrouped } from "../format/quantity";
import { drawingPalette, hexRgb, rgba } from "../theme/themes";
import type { Item, Point } from "../session/itemsCache";
import type { Viewport } from "./viewport";
import { laneHeight, measureLanes, type Lane, type LaneBox } from "./measureLanes";

export type MarkerRec = { id: number; label: string; sample: number; trigger: boolean };
export type MeasureResult = { kind: string; value: number };
export type MeasureRec = {
  id: number;
  channel: number;
  markerA: number;
  markerB: number;
  timePrecision: number;
  freqPrecision: number;
  computing: boolean;
  results: MeasureResult[];
  /** What it measures; the results' kinds when not told. */
  kinds?: string[];
};

type Json = Record<string, unknown>;
const num = (v: unknown, d = 0) => (typeof v === "number" && Number.isFinite(v) ? v : d);

/** Reads the `annotations` message's markers; rows that are not records are left out. */
export function readMarkers(list: unknown[]): MarkerRec[] {
  return list
    .filter((m): m is Json => typeof m === "object" && m !== null)
    .map((m) => ({ id: num(m.id), label: typeof m.label === "string" ? m.label : "", sample: num(m.sample), trigger: m.trigger === true }));
}

export function readMeasures(list: unknown[]): MeasureRec[] {
  return list
    .filter((m): m is Json => typeof m === "object" && m !== null && (m as Json).generator !== true)
    .map((m) => ({
      id: num(m.id),
      channel: num(m.channel),
      markerA: num(m.marker_a),
      markerB: num(m.marker_b),
      timePrecision: num(m.time_precision, 4),
      freqPrecision: num(m.freq_precision, 4),
      computing: m.computing === true,
      kinds: Array.isArray(m.kinds) ? m.kinds.filter((k): k is string => typeof k === "string") : undefined,
      results: (Array.isArray(m.results) ? m.results : [])
        .filter((r): r is Json => typeof r === "object" && r !== null && typeof r.kind === "string")
        .map((r) => ({ kind: r.kind as string, value: num(r.value) })),
    }));
}

/** The first marker (in list order) whose x lies less than 5 pixels from x. */
export function markerAt(markers: MarkerRec[], x: number, vp: Viewport): MarkerRec | null {
  for (const m of markers) if (Math.abs((m.sample - vp.first) / vp.spp - x) < 5) return m;
  return null;
}

const PAIRS: ReadonlyArray<[string, string]> = [
  ["time_high", "time_low"],
  ["high_longest", "high_shortest"],
  ["low_longest", "low_shortest"],
  ["freq_min", "freq_max"],
  ["duty_min", "duty_max"],
  ["rising_edges", "falling_edges"],
];

/** Results grouped into lines: the known pairs share a line when both are present. */
export function measureGroups(results: MeasureResult[]): MeasureResult[][] {
  const used = new Set<number>();
  const out: MeasureResult[][] = [];
  results.forEach((r, i) => {
    if (used.has(i)) return;
    used.add(i);
    const pair = PAIRS.find((p) => p.includes(r.kind));
    const other = pair ? pair[pair[0] === r.kind ? 1 : 0] : null;
    const j = other ? results.findIndex((x, k) => !used.has(k) && x.kind === other) : -1;
    if (j >= 0) {
      used.add(j);
      out.push(pair![0] === r.kind ? [r, results[j]] : [results[j], r]);
    } else out.push([r]);
  });
  return out;
}

const TIME_KINDS = new Set(["time_total", "time_high", "time_low", "high_longest", "high_shortest", "high_avg", "low_longest", "low_shortest", "low_avg"]);

export function measureValueText(r: MeasureResult, m: Pick<MeasureRec, "timePrecision" | "freqPrecision">, stateMode: boolean, rate: number): string {
  if (TIME_KINDS.has(r.kind)) {
    if (stateMode) return formatSampleCount(r.value * rate);
    return m.timePrecision === 255 ? formatTimeAuto(r.value, rate) : formatTimeGrouped(r.value, m.timePrecision);
  }
  if (r.kind.startsWith("freq_")) return stateMode ? "-" : formatFrequency(r.value, m.freqPrecision);
  if (r.kind.startsWith("duty_")) return (r.value * 100).toFixed(1) + " %";
  return String(Math.round(r.value));
}

const GLYPHS: Record<string, [string, string]> = {
  time_total: ["T", "tot"],
  time_high: ["T", "hi"],
  time_low: ["T", "lo"],
  freq_avg: ["f", "avg"],
  freq_min: ["f", "min"],
  freq_max: ["f", "max"],
  duty_avg: ["D", "avg"],
  duty_min: ["D", "min"],
  duty_max: ["D", "max"],
  high_longest: ["H", "max"],
  high_shortest: ["H", "min"],
  high_avg: ["H", "avg"],
  low_longest: ["L", "max"],
  low_shortest: ["L", "min"],
  low_avg: ["L", "avg"],
};

/** The text of a marker's flag. */
export function markerFlagText(m: MarkerRec, unfolded: boolean, stateMode: boolean, rate: number): string {
  if (!unfolded) return m.label;
  const pos = stateMode ? formatSampleCount(m.sample) : formatSeconds12(rate > 0 ? m.sample / rate : 0);
  return m.label + "  " + pos;
}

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

export type PendingMeasure = { measure: MeasureRec; a: number; b: number; kinds: string[]; preview: boolean };

export type CarriedMarker = { sample: number; label: string; id: number | null };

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

const ITEM_FONT = "11px Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace";
const SMALL_MONO = "10px Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace";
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

function roundRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, r: number): void {
  ctx.beginPath();
  ctx.roundRect(x, y, w, h, r);
}

export function paintItems(ctx: CanvasRenderingContext2D, f: AnnotationFrame): void {
  const p = drawingPalette();
  const span = f.width * f.vp.spp;
  const from = f.vp.first - span / 2;
  const to = f.vp.first + 2 * span;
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
        it.emphasis === 1 ? [p.marker, rgba(p.itemOkFill, 0.96)] : it.emphasis === 2 ? [p.itemWarn, p.itemWarnFill] : it.emphasis === 3 ? [p.err, p.itemErrFill] : [rgba(p.itemPlain, 0.9), p.itemPlainFill];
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

function paintGlyph(ctx: CanvasRenderingContext2D, kind: string, x: number, y: number): void {
  const p = drawingPalette();
  ctx.fillStyle = rgba(p.marker, 0.85);
  roundRect(ctx, x, y, 22, 12, 2.5);
  ctx.fill();
  ctx.fillStyle = p.markerInk;
  ctx.strokeStyle = p.markerInk;
  const g = GLYPHS[kind];
  if (g) {
    ctx.textBaseline = "middle";
    ctx.textAlign = "left";
    ctx.font = "italic bold 9px 'Segoe UI', 'DejaVu Sans', sans-serif";
    ctx.fillText(g[0], x + 2, y + 6.5);
    ctx.textAlign = "right";
    ctx.font = "bold 6px 'Segoe UI', 'DejaVu Sans', sans-serif";
    ctx.fillText(g[1], x + 20.5, y + 7.5);
    ctx.textAlign = "left";
    return;
  }
  // Edge counts: a small waveform with arrowheads at its centre.
  const lo = y + 10;
  const hi = y + 2;
  const l = x + 4;
  const r = x + 18;
  const c = x + 11;
  ctx.lineWidth = 1.2;
  ctx.beginPath();
  if (kind === "rising_edges") {
    ctx.moveTo(l, lo);
    ctx.lineTo(c, lo);
    ctx.lineTo(c, hi);
    ctx.lineTo(r, hi);
  } else if (kind === "falling_edges") {
    ctx.moveTo(l, hi);
    ctx.lineTo(c, hi);
    ctx.lineTo(c, lo);
    ctx.lineTo(r, lo);
  } else {
    ctx.moveTo(l, hi);
    ctx.lineTo(r, hi);
    ctx.moveTo(l, lo);
    ctx.lineTo(r, lo);
    ctx.moveTo(c, hi);
    ctx.lineTo(c, lo);
  }
  ctx.stroke();
  const arrow = (up: boolean) => {
    const tip = up ? y + 3 : y + 9;
    const base = up ? y + 6 : y + 6;
    ctx.beginPath();
    ctx.moveTo(c - 3, base);
    ctx.lineTo(c + 3, base);
    ctx.lineTo(c, tip);
    ctx.closePath();
    ctx.fill();
  };
  if (kind !== "falling_edges") arrow(true);
  if (kind !== "rising_edges") arrow(false);
}

/** Lines of values for a list of kinds: the known pairs share one. */
export const kindLines = (kinds: string[]): number => measureGroups(kinds.map((kind) => ({ kind, value: 0 }))).length;

export type MeasureBox = { m: MeasureRec; preview: boolean; lane: Lane };

/** The displayed measures and the pending one on the shown channels, each with its box's sample range and lane. */
export function measureBoxes(f: Pick<AnnotationFrame, "markers" | "measures" | "pending"> & { rows: { channel: number }[] }): MeasureBox[] {
  const at = new Map(f.markers.map((m) => [m.id, m.sample]));
  const pend = f.pending ?? null;
  const shown: { m: MeasureRec; preview: boolean; box: LaneBox }[] = [];
  for (const m of f.measures) {
    const a = at.get(m.markerA);
    const b = at.get(m.markerB);
    if ((pend && !pend.preview && m.id === pend.measure.id) || a === undefined || b === undefined) continue;
    if (!f.rows.some((r) => r.channel === m.channel)) continue;
    const kinds = m.kinds?.length ? m.kinds : m.results.map((r) => r.kind);
    shown.push({ m, preview: false, box: { key: m.id, channel: m.channel, a: Math.min(a, b), b: Math.max(a, b), height: laneHeight(kindLines(kinds)) } });
  }
  if (pend && f.rows.some((r) => r.channel === pend.measure.channel)) {
    const box = { key: "pending" as const, channel: pend.measure.channel, a: Math.min(pend.a, pend.b), b: Math.max(pend.a, pend.b), height: laneHeight(kindLines(pend.kinds)) };
    shown.push({ m: pend.measure, preview: pend.preview, box });
  }
  const lanes = new Map(measureLanes(shown.map((s) => s.box)).map((l) => [l.key, l]));
  return shown.map((s) => ({ m: s.m, preview: s.preview, lane: lanes.get(s.box.key)! }));
}

export function paintMeasures(ctx: CanvasRenderingContext2D, f: AnnotationFrame): void {
  const p = drawingPalette();
  for (const { m, preview, lane } of measureBoxes(f)) {
    const row = f.rows.find((r) => r.channel === m.channel)!;
    const xa = (lane.a - f.vp.first) / f.vp.spp;
    const xb = (lane.b - f.vp.first) / f.vp.spp;
    if (xb < -8 || xa > f.width + 8) continue;
    const x0 = Math.max(-8, xa);
    const x1 = Math.min(f.width + 8, xb);
    const w = x1 - x0;
    // In its lane when the row has room below its signal band, else over the band.
    const inLane = lane.y + lane.height <= (row.h ?? row.sigH) - row.sigH;
    const y = inLane ? row.top + row.sigH + lane.y : row.top + 3;
    const h = inLane ? lane.height : row.sigH - 6;
    if (h <= 0) continue;
    ctx.fillStyle = rgba(p.marker, 0.1);
    ctx.fillRect(x0, y, w, h);
    ctx.strokeStyle = rgba(p.marker, preview ? 0.45 : 0.65);
    ctx.lineWidth = 1;
    if (preview) ctx.setLineDash([5, 4]);
    ctx.strokeRect(x0 + 0.5, y + 0.5, Math.max(0, w - 1), h - 1);
    ctx.setLineDash([]);
    if (m.id === f.selectedMeasureId) {
      ctx.save();
      ctx.strokeStyle = rgba(p.glowEdge, 0.95);
      ctx.shadowColor = p.glowEdge;
      ctx.shadowBlur = 6;
      ctx.lineWidth = 2;
      ctx.beginPath();
      ctx.moveTo(x0, y + h + 2);
      ctx.lineTo(x1, y + h + 2);
      ctx.stroke();
      ctx.restore();
    }
    if (w < 12) continue;
    ctx.font = SMALL_MONO;
    ctx.fillStyle = p.markerText;
    ctx.textBaseline = "middle";
    ctx.textAlign = "center";
    const cx = x0 + w / 2;
    const cy = y + h / 2;
    if (m.computing) {
      const dots = ".".repeat(1 + (Math.floor(f.now / 350) % 3));
      ctx.fillText(ctx.measureText("Calculating...").width + 8 <= w ? "Calculating" + dots : "...", cx, cy);
      ctx.textAlign = "left";
      continue;
    }
    const groups = measureGroups(m.results);
    const lines = Math.min(groups.length, Math.floor((h - 2) / 13));
    const top = cy - (lines * 13) / 2;
    for (let li = 0; li < lines; li++) {
      const g = groups[li];
      const ly = top + li * 13;
      const texts = g.map((r) => measureValueText(r, m, f.stateMode, f.sampleRate));
      const full = texts.reduce((s, t) => s + 22 + 4 + ctx.measureText(t).width, 0) + 12 * (g.length - 1);
      const glyphsOnly = 22 * g.length + 6 * (g.length - 1);
      if (full + 8 <= w) {
        let x = cx - full / 2;
        g.forEach((r, i) => {
          paintGlyph(ctx, r.kind, x, ly);
          x += 26;
          ctx.font = SMALL_MONO;
          ctx.fillStyle = p.markerText;
          ctx.textAlign = "left";
          ctx.textBaseline = "middle";
          ctx.fillText(texts[i], x, ly + 6.5);
          x += ctx.measureText(texts[i]).width + 12;
        });
      } else if (glyphsOnly + 6 <= w) {
        let x = cx - glyphsOnly / 2;
        for (const r of g) {
          paintGlyph(ctx, r.kind, x, ly);
          x += 28;
        }
      } else {
        ctx.font = SMALL_MONO;
        ctx.fillStyle = p.markerText;
        ctx.textAlign = "center";
        ctx.textBaseline = "middle";
        ctx.fillText("...", cx, ly + 6.5);
      }
    }
    ctx.textAlign = "left";
    ctx.textBaseline = "top";
  }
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

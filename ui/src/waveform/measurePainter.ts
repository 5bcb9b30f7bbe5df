// The overlay's measures: their boxes in the rows' lanes, kind glyphs and values.
import { drawingPalette, rgba } from "../theme/themes";
import { measureGroups, measureValueText, type MeasureRec } from "../viewmodel/annotationRecords";
import { laneHeight, measureLanes, type Lane, type LaneBox } from "./measureLanes";
import { SMALL_MONO, roundRect, type AnnotationFrame } from "./overlayAnnotations";
import { MEASURE_GLYPHS } from "../viewmodel/measureGlyphs";

function paintGlyph(ctx: CanvasRenderingContext2D, kind: string, x: number, y: number): void {
  const p = drawingPalette();
  ctx.fillStyle = rgba(p.marker, 0.85);
  roundRect(ctx, x, y, 22, 12, 2.5);
  ctx.fill();
  ctx.fillStyle = p.markerInk;
  ctx.strokeStyle = p.markerInk;
  const g = MEASURE_GLYPHS[kind];
  if (Array.isArray(g)) {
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
    const box = {
      key: "pending" as const,
      channel: pend.measure.channel,
      a: Math.min(pend.a, pend.b),
      b: Math.max(pend.a, pend.b),
      height: laneHeight(kindLines(pend.kinds)),
    };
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
      const texts = g.map((r) => measureValueText(r, m, f.stateMode, f.sampleRate, lane.b - lane.a));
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

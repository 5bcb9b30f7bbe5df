// Draws the overlay edit over the traces: the grid, the edited levels of
// each overlay row (washing out the captured trace beneath), handles for the
// move tool, and the strokes not yet acknowledged.
import { drawingPalette, rgba, shadeRgba } from "../theme/themes";
import type { Viewport } from "../viewmodel/viewport";
import { connectors, overlayLevelAt, tileLevelAt, type Edge, type Level, type TileCells } from "./overlayEdit";
import type { Stroke } from "./overlayTool";

export type EditRow = { key: number; top: number; sigH: number; color: string; odd: boolean; edges: Edge[] | null; limit: number };
export type EditFrame = {
  rows: EditRow[];
  tool: "draw" | "move" | null;
  step: number;
  showGrid: boolean;
  strokes: Stroke[];
  vp: Viewport;
  width: number;
  top: number;
  bottom: number;
  tile?: TileCells | null;
};

const levelY = (r: EditRow, level: "high" | "low") => {
  const inset = r.sigH * 0.07 + 1;
  return level === "high" ? r.top + inset : r.top + r.sigH - inset;
};

/** Segments of an edge list: [from, to, level], the last reaching the row's limit. */
function segments(edges: Edge[], limit: number): [number, number, Edge["level"]][] {
  return edges.map((e, i) => [e.sample, i + 1 < edges.length ? edges[i + 1].sample : limit, e.level]);
}

/** The edited levels of `segs`, and their joins to the level `under` gives beneath them. */
function paintLevels(ctx: CanvasRenderingContext2D, f: EditFrame, r: EditRow, segs: [number, number, Level][], under: (s: number) => "high" | "low" | null) {
  const p = drawingPalette();
  const x = (s: number) => (s - f.vp.first) / f.vp.spp;
  ctx.fillStyle = rgba(r.odd ? p.waveRowAlt : p.waveRow, 0.6);
  for (const [a, b, l] of segs) if (l !== "clear") ctx.fillRect(x(a), r.top, Math.max(1, x(b) - x(a)), r.sigH);
  ctx.strokeStyle = r.color;
  ctx.lineWidth = 3;
  ctx.lineJoin = "miter";
  ctx.lineCap = "butt";
  ctx.beginPath();
  let open = false;
  for (const [a, b, l] of segs) {
    if (l === "clear") {
      open = false;
      continue;
    }
    const y = levelY(r, l);
    if (open) ctx.lineTo(x(a), y);
    else ctx.moveTo(x(a), y);
    ctx.lineTo(x(b), y);
    open = true;
  }
  for (const c of connectors(segs, under, r.limit)) {
    const cx = x(c.sample);
    ctx.moveTo(cx, levelY(r, c.from));
    ctx.lineTo(cx, levelY(r, c.to));
  }
  ctx.stroke();
}

export function paintOverlayEdit(ctx: CanvasRenderingContext2D, f: EditFrame): void {
  if (f.rows.length === 0 && !f.tool) return;
  const x = (s: number) => (s - f.vp.first) / f.vp.spp;
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, f.top, f.width, f.bottom - f.top);
  ctx.clip();
  const p = drawingPalette();
  if (f.showGrid && f.step > 0 && f.step / f.vp.spp >= 6) {
    ctx.fillStyle = rgba(p.overlayGrid, 0.5);
    const first = Math.ceil(f.vp.first / f.step) * f.step;
    for (let s = first; x(s) <= f.width; s += f.step) ctx.fillRect(Math.round(x(s)), f.top, 1, f.bottom - f.top);
  }
  for (const r of f.rows) {
    const captured = (s: number) => tileLevelAt(f.tile ?? null, r.key, s);
    if (r.edges && r.edges.length) {
      paintLevels(ctx, f, r, segments(r.edges, r.limit), captured);
      if (f.tool === "move") {
        for (const e of r.edges) {
          const cx = Math.round(x(e.sample));
          const cy = Math.round(r.top + r.sigH / 2);
          ctx.fillStyle = r.color;
          ctx.fillRect(cx - 3, cy - 3, 7, 7);
          ctx.strokeStyle = shadeRgba(0.7);
          ctx.lineWidth = 1;
          ctx.strokeRect(cx - 3.5, cy - 3.5, 8, 8);
        }
      }
    }
    // A stroke joins whatever lies beneath it: the edit so far, else the capture.
    const edges = r.edges ?? [];
    const beneath = (s: number) => overlayLevelAt(edges, s) ?? captured(s);
    for (const s of f.strokes)
      if (s.key === r.key && s.start !== s.end) paintLevels(ctx, f, r, [[Math.min(s.start, s.end), Math.max(s.start, s.end), s.level]], beneath);
  }
  ctx.restore();
}

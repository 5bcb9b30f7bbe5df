// The curve tracks of one waveform: their detail and overview tiles, fetched
// after the view or the data settle, and their painting on the overlay.
import type { CurveTile } from "../stores/curveTile";
import { drawingPalette, rgba } from "../theme/themes";
import { curveScale, curveTicks, curveY, readoutText, toScale } from "./curveScale";
import type { VacView } from "../viewmodel/rowKeys";
import { driftOf, hoverPoint, paintCurveColumns, screenColumns, stepDrift } from "./curvePainter";
import type { CurveTrack } from "../viewmodel/workspaceView";
import type { Viewport } from "../viewmodel/viewport";

type TileSource = { vacTile(instanceId: number, vacId: number, first: number, spp: number, width: number): Promise<CurveTile | null> };

type TrackState = { detail: CurveTile | null; overview: CurveTile | null; seq: number; stored: number; drift: number; driftAt: number };

const MONO = "10px Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace";
const DETAIL_MS = 90;
const OVERVIEW_MS = 1500;
const OVERVIEW_W = 4096;

export type CurveRow = { key: string; top: number; sigH: number; color: string };

export class CurveLayer {
  private state = new Map<string, TrackState>();
  private tracks: CurveTrack[] = [];
  private views: Record<string, VacView> = {};
  private detailTimer: ReturnType<typeof setTimeout> | null = null;
  private overviewTimer: ReturnType<typeof setTimeout> | null = null;
  private lastDetail = "";
  private lastOverview = "";
  private vp: Viewport = { first: 0, spp: 1 };
  private plotW = 1;
  private total = 0;

  constructor(
    private readonly source: TileSource,
    private readonly changed: () => void,
  ) {}

  private of(key: string): TrackState {
    let s = this.state.get(key);
    if (!s) {
      s = { detail: null, overview: null, seq: 0, stored: 0, drift: 1, driftAt: performance.now() };
      this.state.set(key, s);
    }
    return s;
  }

  /** Called on every change of what the curves depend on; schedules the fetches that change needs. */
  update(tracks: CurveTrack[], views: Record<string, VacView>, vp: Viewport, plotW: number, dataVersion: number, total: number): void {
    this.tracks = tracks;
    this.views = views;
    this.vp = vp;
    this.plotW = Math.max(1, Math.round(plotW));
    this.total = total;
    const keys = tracks.map((t) => t.key).join(",");
    const detail = `${keys}|${vp.first}|${vp.spp}|${this.plotW}|${dataVersion}`;
    const overview = `${keys}|${dataVersion}|${total}`;
    if (!tracks.length) return;
    if (detail !== this.lastDetail && this.detailTimer === null) this.detailTimer = setTimeout(() => this.fetch(false), DETAIL_MS);
    if (overview !== this.lastOverview && this.overviewTimer === null) this.overviewTimer = setTimeout(() => this.fetch(true), OVERVIEW_MS);
    this.lastDetail = detail;
    this.lastOverview = overview;
  }

  private fetch(overview: boolean): void {
    if (overview) this.overviewTimer = null;
    else this.detailTimer = null;
    if (overview && !(this.total > 0)) return;
    for (const t of this.tracks) {
      const s = this.of(t.key);
      const seq = ++s.seq;
      const req = overview ? { first: 0, spp: this.total / OVERVIEW_W, width: OVERVIEW_W } : { first: this.vp.first, spp: this.vp.spp, width: this.plotW };
      void this.source.vacTile(t.instanceId, t.desc.vac_id, req.first, req.spp, req.width).then((tile) => {
        if (!tile) return;
        if (overview) s.overview = tile;
        else {
          // An answer older than one already stored is dropped.
          if (seq < s.stored) return;
          s.stored = seq;
          s.detail = tile;
        }
        this.changed();
      });
    }
  }

  dispose(): void {
    if (this.detailTimer !== null) clearTimeout(this.detailTimer);
    if (this.overviewTimer !== null) clearTimeout(this.overviewTimer);
    this.detailTimer = this.overviewTimer = null;
  }

  /** Paints every curve row; true when it wants another frame (a drift still moving). */
  paint(ctx: CanvasRenderingContext2D, rows: CurveRow[], width: number, vp: Viewport, hoverX: number | null, hoverKey: string | null): boolean {
    let again = false;
    const now = performance.now();
    for (const row of rows) {
      const track = this.tracks.find((t) => t.key === row.key);
      if (!track) continue;
      const st = this.of(row.key);
      const view = this.views[row.key] ?? {};
      const scale = curveScale(track.desc, view);
      const band = { top: row.top, sigH: row.sigH, width, color: row.color };
      ctx.save();
      ctx.beginPath();
      ctx.rect(0, row.top, width, row.sigH);
      ctx.clip();
      if (scale.error) {
        paintError(ctx, scale.error, row, width);
        ctx.restore();
        continue;
      }
      if (!(scale.hi > scale.lo)) {
        ctx.restore();
        continue;
      }
      paintTicks(ctx, scale, row, width, track.desc.unit);
      const target = driftOf(st.detail, vp, width);
      st.drift = stepDrift(st.drift, target, now - st.driftAt);
      st.driftAt = now;
      if (st.drift !== target) again = true;
      const opacity = 1 - st.drift * 0.5;
      const detail = st.detail ? screenColumns(st.detail, vp) : null;
      if (st.overview) {
        const ov = screenColumns(st.overview, vp);
        const ovW = st.overview.spp / vp.spp;
        if (ovW < 4) {
          const weight = Math.min(1, Math.max(0, (4 - ovW) / 2)) * opacity * (st.drift + (1 - st.drift) * 0.3);
          const left = detail && detail.n ? detail.x[0] : Infinity;
          const right = detail && detail.n ? detail.x[detail.n - 1] + detail.w[detail.n - 1] : -Infinity;
          if (!detail || !detail.n) paintCurveColumns(ctx, ov, scale, band, weight, false);
          else {
            paintCurveColumns(ctx, ov, scale, band, weight, false, -Infinity, left - 1);
            paintCurveColumns(ctx, ov, scale, band, weight, false, right + 1, Infinity);
          }
        }
      }
      if (detail) paintCurveColumns(ctx, detail, scale, band, opacity, true);
      ctx.restore();
      if (detail && hoverX !== null && hoverKey === row.key) {
        const pt = hoverPoint(detail, hoverX);
        if (pt) paintReadout(ctx, pt, scale, row, width, track.desc.unit);
      }
    }
    return again;
  }
}

function paintError(ctx: CanvasRenderingContext2D, text: string, row: CurveRow, width: number): void {
  const p = drawingPalette();
  ctx.font = MONO;
  const w = ctx.measureText(text).width + 17;
  const x = Math.max(6, (width - w) / 2);
  const y = row.top + row.sigH / 2 - 10;
  ctx.fillStyle = rgba(p.itemErrFill, 0.96);
  ctx.fillRect(x, y, w, 20);
  ctx.strokeStyle = p.err;
  ctx.lineWidth = 1;
  ctx.strokeRect(x + 0.5, y + 0.5, w - 1, 19);
  ctx.fillStyle = p.textHi;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(text, x + w / 2, y + 10);
  ctx.textAlign = "left";
  ctx.textBaseline = "top";
}

function paintTicks(ctx: CanvasRenderingContext2D, s: ReturnType<typeof curveScale>, row: CurveRow, width: number, unit: string): void {
  const p = drawingPalette();
  ctx.font = MONO;
  ctx.textBaseline = "alphabetic";
  let lastY = -Infinity;
  let first = true;
  for (const t of curveTicks(s, row.sigH)) {
    const y = Math.round(curveY(s, t.value, row.top, row.sigH)) + 0.5;
    if (y < row.top || y > row.top + row.sigH) continue;
    ctx.fillStyle = rgba(row.color, t.major ? 0.2 : 0.08);
    ctx.fillRect(0, y - 0.5, width, 1);
    if (t.label === null || y - lastY < 15) continue;
    const text = first && unit ? `${t.label} ${unit}` : t.label;
    const above = y - 12 >= row.top;
    ctx.fillStyle = p.textDim;
    ctx.fillText(text, 10, above ? y - 2 : y + 11);
    lastY = y;
    first = false;
  }
  ctx.textBaseline = "top";
}

function paintReadout(
  ctx: CanvasRenderingContext2D,
  pt: { x: number; value: number },
  s: ReturnType<typeof curveScale>,
  row: CurveRow,
  width: number,
  unit: string,
): void {
  const p = drawingPalette();
  const sv = toScale(s, pt.value);
  if (Number.isNaN(sv)) return;
  const y = curveY(s, sv, row.top, row.sigH);
  ctx.strokeStyle = row.color;
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  ctx.arc(pt.x, y, 4, 0, Math.PI * 2);
  ctx.stroke();
  const text = readoutText(pt.value, s, unit);
  ctx.font = MONO;
  const w = ctx.measureText(text).width + 10;
  const h = 15;
  let bx = pt.x + 8;
  if (bx + w > width) bx = pt.x - 8 - w;
  let by = y - h - 4 >= row.top ? y - h - 4 : y - h / 2;
  by = Math.max(row.top, Math.min(row.top + row.sigH - h, by));
  bx = Math.max(0, Math.min(width - w, bx));
  ctx.fillStyle = rgba(p.bg1, 0.92);
  ctx.fillRect(bx, by, w, h);
  ctx.strokeStyle = row.color;
  ctx.lineWidth = 1;
  ctx.strokeRect(bx + 0.5, by + 0.5, w - 1, h - 1);
  ctx.fillStyle = p.textHi;
  ctx.textBaseline = "middle";
  ctx.fillText(text, bx + 5, by + h / 2 + 0.5);
  ctx.textBaseline = "top";
}

/** A colour as #rrggbb, or null when it is not one. */
export function normalColour(c: string): string | null {
  const t = c.trim();
  if (/^#[0-9a-fA-F]{6}$/.test(t)) return t.toLowerCase();
  if (/^#[0-9a-fA-F]{3}$/.test(t)) return ("#" + [...t.slice(1)].map((x) => x + x).join("")).toLowerCase();
  return null;
}

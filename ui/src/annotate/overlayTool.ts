// The overlay editor's tool on a tab's waveform: strokes that draw high or
// low, edge drags, and the strokes sent but not yet acknowledged.
import { createSignal, type Accessor } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { annotateOf } from "./annotateOf";
import { pushEscape } from "../kit/escapeStack";
import {
  GENERATOR_BASE,
  crossed,
  edgeNear,
  gridStep,
  movePreview,
  readGrid,
  readOverlayChannels,
  snapSample,
  strokeRequest,
  type Edge,
  type OverlayChannel,
} from "./overlayEdit";

export type Tool = null | "draw" | "move";
export type Stroke = { key: number; start: number; end: number; level: "high" | "low" };
export type EdgeMove = { key: number; index: number; sample: number; shift: boolean };
/** Where a press landed: the row's channel key and its signal band in plot pixels. */
export type RowHit = { key: number; top: number; sigH: number };

export class OverlayTool {
  private readonly toolSig = createSignal<Tool>(null);
  readonly tool: Accessor<Tool> = this.toolSig[0];
  stroke: Stroke | null = null;
  move: EdgeMove | null = null;
  pending: Stroke[] = [];
  private pendingCount = 0;
  private lastOverlay: unknown = null;

  constructor(private readonly v: WorkspaceView) {}

  grid = () => readGrid(this.v.overlayGrid[0]());
  step = () => gridStep(this.grid(), this.v.viewport.current[0]().spp);
  channels = (): OverlayChannel[] => readOverlayChannels(this.v.conn.overlay.overlay().channels);

  /** The limit of a row: the generation's length for a generation row, else the captured total. */
  limit(key: number): number {
    return key >= GENERATOR_BASE ? this.v.conn.generation.generation().samples : this.v.capture.totalSamples();
  }

  snap(sample: number, key: number): number {
    return snapSample(sample, this.grid(), this.step(), this.limit(key));
  }

  /** A new overlay message: one acknowledged stroke; an inactive overlay drops the tool. */
  sync(): void {
    const o = this.v.conn.overlay.overlay();
    if (o === this.lastOverlay) return;
    this.lastOverlay = o;
    this.pendingCount = Math.max(0, this.pendingCount - 1);
    if (this.pendingCount === 0 || !o.active) this.pending = [];
    if (!o.active) this.toolSig[1](null);
  }

  start(tool: "draw" | "move"): void {
    if (!this.v.conn.overlay.overlay().active) this.v.conn.overlay.startOverlay();
    annotateOf(this.v).cancel();
    this.toolSig[1](tool);
  }

  toggle(tool: "draw" | "move"): void {
    if (this.tool() === tool) this.toolSig[1](null);
    else this.start(tool);
  }

  drop(): void {
    this.toolSig[1](null);
    this.stroke = null;
    this.move = null;
  }

  /** The pointer's cursor over a row with a tool, or null without one. */
  cursor(key: number | null, x: number): string | null {
    const t = this.tool();
    if (!t || key === null || !this.v.capture.hasData()) return null;
    const vp = this.v.viewport.current[0]();
    if (t === "move") {
      const ch = this.channels().find((c) => c.key === key);
      return ch && edgeNear(ch.edges, x, vp.first, vp.spp) >= 0 ? "ew-resize" : "default";
    }
    return key >= GENERATOR_BASE && vp.first + x * vp.spp >= this.limit(key) ? "not-allowed" : "var(--cursor-draw)";
  }

  /** A primary press on a row; true when the tool took it. */
  press(hit: RowHit | null, x: number, y: number): boolean {
    const t = this.tool();
    if (!t || !hit || !this.v.capture.hasData()) return false;
    const vp = this.v.viewport.current[0]();
    const sample = vp.first + x * vp.spp;
    if (t === "move") {
      const ch = this.channels().find((c) => c.key === hit.key);
      const i = ch ? edgeNear(ch.edges, x, vp.first, vp.spp) : -1;
      if (i < 0) return false;
      this.move = { key: hit.key, index: i, sample: ch!.edges[i].sample, shift: false };
      return true;
    }
    if (hit.key >= GENERATOR_BASE && sample >= this.limit(hit.key)) return true;
    const s = this.snap(sample, hit.key);
    this.stroke = { key: hit.key, start: s, end: s, level: y < hit.top + hit.sigH / 2 ? "high" : "low" };
    return true;
  }

  /** The pointer moved during a gesture; true while one runs. */
  drag(hit: RowHit | null, x: number, y: number, ctrl: boolean): boolean {
    const vp = this.v.viewport.current[0]();
    const sample = vp.first + x * vp.spp;
    if (this.move) {
      this.move = { ...this.move, sample: this.snap(sample, this.move.key), shift: ctrl };
      return true;
    }
    const s = this.stroke;
    if (!s) return false;
    s.end = this.snap(sample, s.key);
    if (hit && hit.key === s.key && crossed(s.level, y, hit.top + hit.sigH / 2, hit.sigH)) {
      this.commit();
      this.stroke = { key: s.key, start: s.end, end: s.end, level: s.level === "high" ? "low" : "high" };
    }
    return true;
  }

  release(): boolean {
    if (this.move) {
      const m = this.move;
      this.move = null;
      this.v.conn.overlay.overlayMoveEdge(
        m.key % GENERATOR_BASE,
        m.index,
        Math.min(Math.max(0, m.sample), this.limit(m.key)),
        m.shift,
        m.key >= GENERATOR_BASE,
      );
      return true;
    }
    if (!this.stroke) return false;
    this.commit();
    this.stroke = null;
    return true;
  }

  /** Escape: the gesture is abandoned. */
  abandon(): boolean {
    const had = !!(this.move || this.stroke);
    this.move = null;
    this.stroke = null;
    return had;
  }

  private commit(): void {
    const s = this.stroke;
    if (!s) return;
    const r = strokeRequest(s.start, s.end);
    if (!r) return;
    this.pending.push({ ...s, start: r[0], end: r[1] });
    this.pendingCount++;
    this.v.conn.overlay.overlayDraw(s.key % GENERATOR_BASE, r[0], r[1], s.level, s.key >= GENERATOR_BASE);
  }

  /** The edges of a row as drawn this frame: the dragged edge's preview in place of the server's. */
  rowEdges(key: number): Edge[] | null {
    const ch = this.channels().find((c) => c.key === key);
    if (!ch) return null;
    const m = this.move;
    return m && m.key === key ? movePreview(ch.edges, m.index, m.sample, m.shift, this.limit(key)) : ch.edges;
  }
}

const tools = new WeakMap<WorkspaceView, OverlayTool>();
const toolReleases = new WeakMap<WorkspaceView, () => void>();

export function overlayToolOf(v: WorkspaceView): OverlayTool {
  let t = tools.get(v);
  if (!t) {
    const made = new OverlayTool(v);
    tools.set(v, (t = made));
    v.onRelease(() => releaseOverlayTool(v));
    if (typeof window !== "undefined") toolReleases.set(v, pushEscape({ close: () => made.abandon(), active: () => !!(made.stroke || made.move) }));
  }
  return t;
}

/** The view closed: a gesture it left half done no longer takes Escape. */
export function releaseOverlayTool(v: WorkspaceView): void {
  toolReleases.get(v)?.();
  toolReleases.delete(v);
  tools.delete(v);
}

// The overlay editor's rules on the page: grid step and snapping, the edges
// of the edited channels, strokes that flip level across the signal centre,
// and the preview of an edge being dragged.
import type { OverlayChannelInfo, OverlayEdge, OverlayLevel } from "../protocol/wire.gen";

export type Level = OverlayLevel;
export type Edge = OverlayEdge;
export type OverlayChannel = { key: number; edges: Edge[] };
export type Grid = { mode: "auto" | "custom" | "none"; samples: number; show: boolean; snap: boolean };

export const DEFAULT_GRID: Grid = { mode: "auto", samples: 0, show: true, snap: false };
export const GENERATOR_BASE = 32768;

export function readGrid(v: unknown): Grid {
  if (!v || typeof v !== "object") return { ...DEFAULT_GRID };
  const o = v as Record<string, unknown>;
  return {
    mode: o.mode === "custom" || o.mode === "none" ? o.mode : "auto",
    samples: typeof o.samples === "number" && Number.isFinite(o.samples) ? o.samples : 0,
    show: o.show !== false,
    snap: o.snap === true,
  };
}

/** Grid step in samples: none 0; custom its spacing (at least 1); auto 1, 2 or 5 times a power of ten of at least 40 pixels. */
export function gridStep(g: Grid, spp: number): number {
  if (g.mode === "none") return 0;
  if (g.mode === "custom") return Math.max(1, Math.round(g.samples));
  const want = 40 * spp;
  if (want <= 1) return 1;
  for (let p = 1; ; p *= 10) for (const m of [1, 2, 5]) if (m * p >= want) return m * p;
}

export function snapSample(sample: number, g: Grid, step: number, limit: number): number {
  const s = g.snap && step > 0 ? Math.round(sample / step) * step : Math.round(sample);
  return Math.min(Math.max(0, s), limit);
}

/** The overlay message's channels, as channel keys (generator rows above 32768) with edges in order. */
export function readOverlayChannels(list: readonly OverlayChannelInfo[]): OverlayChannel[] {
  return list.map((c) => ({
    key: c.channel + (c.generator ? GENERATOR_BASE : 0),
    edges: [...c.edges].sort((a, b) => a.sample - b.sample),
  }));
}

/** A stroke between two snapped samples, smaller first; null when they snap to the same sample. */
export function strokeRequest(a: number, b: number): [number, number] | null {
  return a === b ? null : [Math.min(a, b), Math.max(a, b)];
}

/** Whether the pointer crossed to the other level: an eighth of the signal height past the centre. */
export function crossed(level: "high" | "low", y: number, centre: number, sigH: number): boolean {
  return level === "low" ? y < centre - sigH / 8 : y > centre + sigH / 8;
}

/** The edges while edge i is dragged to `sample`; with `shift` it and every later edge move together. */
export function movePreview(edges: Edge[], i: number, sample: number, shift: boolean, limit: number): Edge[] {
  let s = Math.min(Math.max(0, sample), limit);
  if (i > 0) s = Math.max(s, edges[i - 1].sample + 1);
  if (!shift) {
    if (i + 1 < edges.length) s = Math.min(s, edges[i + 1].sample - 1);
    return edges.map((e, j) => (j === i ? { ...e, sample: s } : e));
  }
  let d = s - edges[i].sample;
  const last = edges[edges.length - 1].sample;
  if (last + d > limit) d = limit - last;
  return edges.map((e, j) => (j >= i ? { ...e, sample: e.sample + d } : e));
}

/** The edge of a row nearest to x within 7 pixels (the last of equal distances), or -1. */
export function edgeNear(edges: Edge[], x: number, first: number, spp: number): number {
  let best = -1;
  let bestD = Infinity;
  edges.forEach((e, i) => {
    const d = Math.abs((e.sample - first) / spp - x);
    if (d <= 7 && d <= bestD) {
      best = i;
      bestD = d;
    }
  });
  return best;
}

type Drawn = "high" | "low";
/** A vertical join at `sample` from the edited level down (or up) to the level beneath. */
export type Connector = { sample: number; from: Drawn; to: Drawn };

/** The level the overlay's own edges set at a sample, null where they leave the captured signal. */
export function overlayLevelAt(edges: Edge[], sample: number): Drawn | null {
  let level: Level = "clear";
  for (const e of edges) {
    if (e.sample > sample) break;
    level = e.level;
  }
  return level === "clear" ? null : level;
}

/**
 * Joins of edited stretches to the signal beneath: where a stretch starts
 * after unedited signal and where it ends before it. `under` gives the level
 * beneath a sample (null: unknown, no line); nothing outside [0, limit].
 */
export function connectors(segs: [number, number, Level][], under: (sample: number) => Drawn | null, limit: number): Connector[] {
  const out: Connector[] = [];
  const join = (sample: number, from: Drawn) => {
    if (sample < 0 || sample > limit) return;
    const to = under(sample);
    if (to !== null && to !== from) out.push({ sample, from, to });
  };
  segs.forEach(([a, b, l], i) => {
    if (l === "clear") return;
    const prev = segs[i - 1];
    if (!prev || prev[2] === "clear" || prev[1] !== a) join(a, l);
    const next = segs[i + 1];
    if (!next || next[2] === "clear" || next[0] !== b) if (next || b < limit) join(b, l);
  });
  return out;
}

/** A tile's cells: 4 bytes a column (flags, edge count, edge position, spare), one channel after the other. */
export type TileCells = { req: { first: number; spp: number; width: number; channels: number[] }; data: Uint8Array };

/** The captured level of a channel at a sample as the tile on screen has it; null off the tile, over no data or dense columns. */
export function tileLevelAt(tile: TileCells | null, channel: number, sample: number): Drawn | null {
  if (!tile) return null;
  const row = tile.req.channels.indexOf(channel);
  if (row < 0) return null;
  const pos = (sample + 0.5 - tile.req.first) / tile.req.spp;
  const col = Math.floor(pos);
  if (col < 0 || col >= tile.req.width) return null;
  const i = (row * tile.req.width + col) * 4;
  const f = tile.data[i];
  if ((f & 1) === 0 || (f & 2) !== 0) return null;
  const pastEdge = tile.data[i + 1] > 0 && pos >= col + tile.data[i + 2] / 255;
  return (pastEdge ? (f >> 3) & 1 : (f >> 2) & 1) ? "high" : "low";
}

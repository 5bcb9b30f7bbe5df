// The overlay editor's rules on the page: grid step and snapping, the edges
// of the edited channels, strokes that flip level across the signal centre,
// and the preview of an edge being dragged.
export type Level = "high" | "low" | "clear";
export type Edge = { sample: number; level: Level };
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
export function readOverlayChannels(list: unknown[]): OverlayChannel[] {
  return list
    .filter((c): c is Record<string, unknown> => !!c && typeof c === "object")
    .map((c) => ({
      key: (Number(c.channel) || 0) + (c.generator === true ? GENERATOR_BASE : 0),
      edges: (Array.isArray(c.edges) ? c.edges : [])
        .filter((e): e is Record<string, unknown> => !!e && typeof e === "object" && typeof e.sample === "number")
        .map((e) => ({ sample: e.sample as number, level: (e.level === "high" || e.level === "low" ? e.level : "clear") as Level }))
        .sort((a, b) => a.sample - b.sample),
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

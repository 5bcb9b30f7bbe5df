// The horizontal coordinate model: which samples are on screen, its limits and clamping.

export type Viewport = { first: number; spp: number };

export const MIN_SPP = 0.02 / 3; // 150 pixels per sample

export function maxSpp(total: number, width: number): number {
  return (2 * total) / Math.max(width, 100);
}

export type ClampInput = {
  total: number;
  width: number;
  follow: boolean;
  drawnEnd: number | null;
  rubberBand: boolean;
};

/** Follow: right edge at the drawn end. Else: soft overshoot, at most half a view past either end. */
export function clampViewport(v: Viewport, c: ClampInput): { vp: Viewport; followEdge: number | null } {
  const span = c.width * v.spp;
  if (c.follow) {
    const right = Math.min(c.drawnEnd ?? c.total, c.total);
    let first = right - span;
    if (first < 0 && span < c.total) first = 0;
    return { vp: { first, spp: v.spp }, followEdge: right };
  }
  const h = span / 2;
  let first = v.first;
  if (c.rubberBand && c.total > span) {
    if (first < 0) {
      const o = -first;
      first = -((h * o) / (h + o));
    } else if (first > c.total - span) {
      const o = first - (c.total - span);
      first = c.total - span + (h * o) / (h + o);
    }
  }
  first = Math.min(Math.max(first, -h), c.total - span + h);
  return { vp: { first, spp: v.spp }, followEdge: null };
}

export function zoomAt(v: Viewport, x: number, width: number, factor: number, total: number): Viewport {
  const anchor = v.first + x * v.spp;
  const spp = Math.min(Math.max(v.spp * factor, MIN_SPP), Math.max(MIN_SPP, maxSpp(total, width)));
  return { first: anchor - x * spp, spp };
}

export function fitViewport(total: number, width: number): Viewport {
  return { first: 0, spp: total / Math.max(width, 100) };
}

/** One animation step: the centre eases, `spp` moves geometrically. */
export function animStep(from: Viewport, to: Viewport, width: number, t: number): Viewport {
  if (t >= 1) return to;
  const e = 1 - (1 - t) ** 3;
  const w = Math.max(width, 100);
  const c0 = from.first + (w * from.spp) / 2;
  const c1 = to.first + (w * to.spp) / 2;
  const spp = from.spp * (to.spp / from.spp) ** e;
  const c = c0 + (c1 - c0) * e;
  return { first: c - (w * spp) / 2, spp };
}

// The tile pyramid's levels: a level's tiles are TILE_W columns of 2^level samples each.

export const TILE_W = 512;
export const MAX_LEVEL = 44;
export const MAX_SPAN = 24;

export const key = (level: number, index: number) => `${level}|${index}`;

export function levelFor(spp: number): number {
  if (!(spp >= 1)) return 0;
  return Math.min(MAX_LEVEL, Math.max(0, Math.floor(Math.log2(spp))));
}

/** Tiles [from, to] of the first level above L that covers the view and is all cached. */
export function cachedLevelAbove(cache: { has(k: string): boolean }, vp: { first: number; spp: number }, width: number, L: number, maxTiles: number) {
  for (let l = L + 1; l <= MAX_LEVEL; l++) {
    const Dl = 2 ** l;
    const pl = Math.max(0, Math.floor(vp.first / Dl / TILE_W));
    const bl = Math.max(pl, Math.floor((vp.first / Dl + (width * vp.spp) / Dl) / TILE_W));
    if (bl - pl > MAX_SPAN) break;
    if (bl - pl + 1 > maxTiles) continue;
    let ok = true;
    for (let i = pl; i <= bl; i++) if (!cache.has(key(l, i))) ok = false;
    if (ok) return { level: l, from: pl, to: bl };
  }
  return null;
}

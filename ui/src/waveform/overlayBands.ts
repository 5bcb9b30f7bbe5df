// The passes that paint the overlay's row layers so that carried rows and the
// pinned band never show through each other: each pass paints some rows,
// clipped to a band, with the carried rows' rectangles cut out where asked.

export type BandRows = {
  plotTop: number;
  plotBottom: number;
  /** Screen bottom of the pinned band, or null without pinned rows. */
  pinnedBottom: number | null;
  pinnedCount: number;
  /** Displayed row indexes being carried (or landing), with their screen rectangles. */
  carried: { index: number; top: number; h: number }[];
};

export type BandPass = {
  /** Vertical clip [y0, y1). */
  y0: number;
  y1: number;
  /** Cut the carried rows' rectangles out of the clip. */
  cut: boolean;
  keep: (row: number) => boolean;
};

export function bandPasses(b: BandRows): BandPass[] {
  const pinned = b.pinnedCount > 0 && b.pinnedBottom !== null;
  if (!b.carried.length && !pinned) return [{ y0: b.plotTop, y1: b.plotBottom, cut: false, keep: () => true }];
  const pb = pinned ? Math.max(b.plotTop, Math.min(b.plotBottom, b.pinnedBottom!)) : b.plotTop;
  const carried = new Set(b.carried.map((c) => c.index));
  const isPinned = (i: number) => i < b.pinnedCount;
  const passes: BandPass[] = [{ y0: pb, y1: b.plotBottom, cut: carried.size > 0, keep: (i) => !isPinned(i) && !carried.has(i) }];
  const fromPinned = b.carried.some((c) => isPinned(c.index));
  if (fromPinned) {
    passes.push({ y0: b.plotTop, y1: pb, cut: true, keep: (i) => isPinned(i) && !carried.has(i) });
    passes.push({ y0: b.plotTop, y1: pb, cut: false, keep: (i) => carried.has(i) });
  } else {
    // Carried rows from the scrolling area pass under the pinned band.
    if (carried.size) passes.push({ y0: pb, y1: b.plotBottom, cut: false, keep: (i) => carried.has(i) });
    if (pinned) passes.push({ y0: b.plotTop, y1: pb, cut: false, keep: isPinned });
  }
  return passes.filter((p) => p.y1 > p.y0);
}

/** The vertical stretches a pass paints: its band less the carried rows' rectangles when it cuts them. */
export function passSpans(p: BandPass, carried: BandRows["carried"]): [number, number][] {
  if (!p.cut) return [[p.y0, p.y1]];
  const cuts = carried.map((c) => [Math.max(p.y0, c.top), Math.min(p.y1, c.top + c.h)] as [number, number]).filter(([a, b]) => b > a);
  cuts.sort((a, b) => a[0] - b[0]);
  const out: [number, number][] = [];
  let y = p.y0;
  for (const [a, b] of cuts) {
    if (a > y) out.push([y, a]);
    y = Math.max(y, b);
  }
  if (p.y1 > y) out.push([y, p.y1]);
  return out;
}

/** Clips the context to the pass (save first, restore after painting). */
export function clipPass(ctx: CanvasRenderingContext2D, p: BandPass, width: number, carried: BandRows["carried"]): void {
  ctx.beginPath();
  for (const [a, b] of passSpans(p, carried)) ctx.rect(0, a, width, b - a);
  ctx.clip();
}

// Which part of a large decoder instance the waveform needs: the items it can draw
// around its view, and when what is held no longer serves.

/** What the waveform shows: its first sample, samples per CSS pixel, width in CSS pixels. */
export type ItemsView = { first: number; spp: number; width: number; dpr: number };
export type ItemsWindow = { from: number; to: number; minLen: number };

/** Above this many items an instance is held by window instead of whole. */
export const WINDOWED_ABOVE = 200_000;

/** The range the item painter reads: half a screen before the view to two screens after its start. */
export function drawnItemRange(first: number, spp: number, width: number): { from: number; to: number } {
  const span = width * spp;
  return { from: first - span / 2, to: first + 2 * span };
}

const drawnRange = (v: ItemsView) => drawnItemRange(v.first, v.spp, v.width);

/** Items shorter than a device pixel are never drawn (the painter asks for two CSS pixels). */
function drawnMinLen(v: ItemsView): number {
  return Math.max(0, Math.floor(Math.min(v.spp / (v.dpr || 1), 2 * v.spp)));
}

/** The drawn range with a screen's width of margin each side, so that small pans ask nothing. */
export function windowFor(v: ItemsView): ItemsWindow {
  const span = v.width * v.spp;
  const r = drawnRange(v);
  return { from: Math.max(0, Math.floor(r.from - span)), to: Math.ceil(r.to + span), minLen: drawnMinLen(v) };
}

/** A held window serves while the drawn range stays inside it and the view is not finer than its min_len. */
export function serves(w: ItemsWindow, v: ItemsView): boolean {
  const r = drawnRange(v);
  return (w.from <= r.from || w.from === 0) && w.to >= r.to && w.minLen <= drawnMinLen(v);
}

/** The items of a whole answer that a window holds, by the server's own rule. */
export function inWindow<T extends { start: number; end: number }>(items: T[], w: ItemsWindow): T[] {
  return items.filter((it) => it.start < w.to && it.end >= w.from && it.end - it.start >= w.minLen);
}

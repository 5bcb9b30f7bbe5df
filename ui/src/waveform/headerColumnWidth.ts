// The channel header column's widths: natural (fits the labels), compact (short labels only), collapsed 0.
export const NAME_FONT = "12px 'Segoe UI', 'DejaVu Sans', sans-serif";
export const SHORT_FONT = "10px Consolas, 'Cascadia Mono', 'DejaVu Sans Mono', monospace";
export const MAX_HEADER_W = 400;

export type Measure = (text: string, font: string) => number;

let ctx: CanvasRenderingContext2D | null = null;
const canvasMeasure: Measure = (text, font) => {
  if (!ctx && typeof document !== "undefined") ctx = document.createElement("canvas").getContext("2d");
  if (!ctx) return text.length * 7;
  ctx.font = font;
  return ctx.measureText(text).width;
};

export const shortLabelOf = (chLabel: string, generation: boolean) => (generation ? chLabel + " out" : chLabel);

export const canvasMeasureText: Measure = canvasMeasure;

/**
 * max(118, min(275, 2 x 4 + 10 + 5 + s + 5 + 1 + 5 + probes)), s the widest of a row's name (or the widest
 * electrical info, which sits under it) plus 5 plus its short label.
 */
export function naturalHeaderWidth(rows: [name: string, short: string][], probes = false, measure: Measure = canvasMeasure, elecW = 0): number {
  let s = 0;
  for (const [name, short] of rows) s = Math.max(s, Math.max(measure(name, NAME_FONT), elecW) + 5 + measure(short, SHORT_FONT));
  return Math.max(118, Math.min(275, Math.ceil(2 * 4 + 10 + 5 + s + 5 + 1 + 5 + (probes ? 15 : 0))));
}

export function compactHeaderWidth(shorts: string[], measure: Measure = canvasMeasure): number {
  const w = shorts.reduce((m, t) => Math.max(m, measure(t, SHORT_FONT)), 0);
  return Math.ceil(2 * 4 + 10 + 5 + w + 5) + 1;
}

/** The width a drag of the resize handle gives: within [compact, 400], collapsed below compact - 12. */
export function draggedHeaderWidth(x: number, compact: number): number {
  if (x < compact - 12) return 0;
  return Math.min(MAX_HEADER_W, Math.max(compact, Math.round(x)));
}

/** A double-click collapses the column, or brings a collapsed or compact one back at its natural width. */
export function toggledHeaderWidth(current: number, compact: number, natural: number): number {
  return current <= compact + 5 ? natural : 0;
}

// Row heights: the signal bands share what the plot has left after the
// measure lanes, by weight, never below 36 pixels a unit; a row with lanes
// grows below its band by their area.

export const MIN_UNIT = 36;

export type RowGeometry = {
  /** Height of one weight unit. */
  u: number;
  tops: number[];
  /** Signal band heights. */
  bands: number[];
  /** Lane area below each band (0 without lanes). */
  lanes: number[];
  /** Whole row heights: band and lanes. */
  hs: number[];
  total: number;
};

/** `frozen` is a unit held while rows are hidden from their header, so the others keep their heights. */
export function rowGeometry(weights: number[], lanes: number[], plotH: number, frozen: number | null = null): RowGeometry {
  const sumW = weights.reduce((a, b) => a + b, 0);
  const sumL = weights.reduce((a, _, i) => a + (lanes[i] ?? 0), 0);
  const u = frozen ?? Math.max(MIN_UNIT, (plotH - sumL) / Math.max(1, sumW));
  const tops: number[] = [];
  const bands: number[] = [];
  const ls: number[] = [];
  const hs: number[] = [];
  let acc = 0;
  weights.forEach((w, i) => {
    const band = w * u;
    const lane = lanes[i] ?? 0;
    tops.push(acc);
    bands.push(band);
    ls.push(lane);
    hs.push(band + lane);
    acc += band + lane;
  });
  return { u, tops, bands, lanes: ls, hs, total: acc };
}

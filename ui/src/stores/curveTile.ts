// Curves (virtual analog channels) of decoder instances: their descriptors and
// the curve tiles the server renders for them.

import type { VacInfo } from "../protocol/wire.gen";

export type { VacInfo } from "../protocol/wire.gen";

/** Per column first, last, smallest, largest (smallest NaN: no value); edges: column and value before, after. */
export type CurveTile = { first: number; spp: number; width: number; cols: Float32Array; edges: Float32Array };

/** The curves of one instance, each drawn between 1 and 5 pixels thick. */
export const curvesOf = (list: readonly VacInfo[]): VacInfo[] => list.map((v) => ({ ...v, size: Math.min(5, Math.max(1, Math.round(v.size))) }));

/** Reads a curve tile payload: little-endian f32, the columns (fewer when short), then the edges or four NaN. */
export function parseCurveTile(payload: Uint8Array, first: number, spp: number, width: number): CurveTile {
  const n = Math.floor(payload.byteLength / 4);
  const dv = new DataView(payload.buffer, payload.byteOffset, payload.byteLength);
  const colFloats = Math.min(n, width * 4) - (Math.min(n, width * 4) % 4);
  const cols = new Float32Array(colFloats);
  for (let i = 0; i < colFloats; i++) cols[i] = dv.getFloat32(i * 4, true);
  const edges = new Float32Array([NaN, NaN, NaN, NaN]);
  if (n >= width * 4 + 4) for (let i = 0; i < 4; i++) edges[i] = dv.getFloat32((width * 4 + i) * 4, true);
  return { first, spp, width: colFloats / 4, cols, edges };
}

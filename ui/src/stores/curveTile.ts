// Curves (virtual analog channels) of decoder instances: their descriptors and
// the curve tiles the server renders for them.

export type VacInfo = {
  vacId: number;
  unit: string;
  color: string;
  label: string;
  size: number;
  min: number | null;
  max: number | null;
  firstSample: number | null;
  lastSample: number | null;
};

/** Per column first, last, smallest, largest (smallest NaN: no value); edges: column and value before, after. */
export type CurveTile = { first: number; spp: number; width: number; cols: Float32Array; edges: Float32Array };

const numOrNull = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** The `vacs` list of one instance; entries without a numeric id are left out. */
export function readVacs(list: unknown): VacInfo[] {
  if (!Array.isArray(list)) return [];
  return list
    .filter((v): v is Record<string, unknown> => typeof v === "object" && v !== null && typeof (v as Record<string, unknown>).vac_id === "number")
    .map((v) => ({
      vacId: v.vac_id as number,
      unit: typeof v.unit === "string" ? v.unit : "",
      color: typeof v.color === "string" ? v.color : "",
      label: typeof v.label === "string" ? v.label : "",
      size: Math.min(5, Math.max(1, Math.round(numOrNull(v.size) ?? 1))),
      min: numOrNull(v.min),
      max: numOrNull(v.max),
      firstSample: numOrNull(v.first_sample),
      lastSample: numOrNull(v.last_sample),
    }));
}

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

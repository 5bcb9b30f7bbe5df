// Hex bytes of each decoder instance, fetched whole in pages, and their merge in time order.
export type HexInstanceCache = { gen: number; starts: number[]; ends: number[]; bytes: number[]; channels: number[] };
export type HexMerged = { bytes: Uint8Array; channels: Uint16Array; starts: Float64Array; ends: Float64Array };

export const HEX_PAGE = 65536;

export type HexPage = { gen: number; total: number; channels: number[]; bytes: number[]; starts: number[]; ends: number[] };

/** u32 generation, u32 total, u32 n, then n records of u16 channel, u8 byte, i64 start, i64 end. */
export function parseHexPage(p: Uint8Array): HexPage | null {
  if (p.length < 12) return null;
  const dv = new DataView(p.buffer, p.byteOffset, p.byteLength);
  const gen = dv.getUint32(0, true);
  const total = dv.getUint32(4, true);
  const n = Math.min(dv.getUint32(8, true), Math.floor((p.length - 12) / 19));
  const out: HexPage = { gen, total, channels: [], bytes: [], starts: [], ends: [] };
  for (let i = 0, o = 12; i < n; i++, o += 19) {
    out.channels.push(dv.getUint16(o, true));
    out.bytes.push(p[o + 2]);
    out.starts.push(Number(dv.getBigInt64(o + 3, true)));
    out.ends.push(Number(dv.getBigInt64(o + 11, true)));
  }
  return out;
}

/**
 * Takes a page asked at `offset`. Answers what to do next: "more" (ask the next page),
 * "restart" (the generation changed mid-way: ask again from 0), or "done".
 */
export function takeHexPage(caches: Map<number, HexInstanceCache>, instanceId: number, offset: number, page: HexPage): "more" | "restart" | "done" | "discard" {
  let c = caches.get(instanceId);
  if (!c || c.gen !== page.gen) {
    c = { gen: page.gen, starts: [], ends: [], bytes: [], channels: [] };
    caches.set(instanceId, c);
    if (offset !== 0) return "restart";
  }
  if (offset !== c.bytes.length) return "discard";
  for (let i = 0; i < page.bytes.length; i++) {
    c.channels.push(page.channels[i]);
    c.bytes.push(page.bytes[i]);
    c.starts.push(page.starts[i]);
    c.ends.push(page.ends[i]);
  }
  return c.bytes.length < page.total && page.bytes.length > 0 ? "more" : "done";
}

/** K-way merge by start sample; on equal starts the instance met first in `order` wins. */
export function mergeHex(caches: Map<number, HexInstanceCache>, order: number[]): HexMerged {
  const list = order.map((id) => caches.get(id)).filter((c): c is HexInstanceCache => !!c);
  const n = list.reduce((s, c) => s + c.bytes.length, 0);
  const out: HexMerged = { bytes: new Uint8Array(n), channels: new Uint16Array(n), starts: new Float64Array(n), ends: new Float64Array(n) };
  const at = list.map(() => 0);
  for (let k = 0; k < n; k++) {
    let best = -1;
    for (let i = 0; i < list.length; i++) {
      if (at[i] >= list[i].bytes.length) continue;
      if (best < 0 || list[i].starts[at[i]] < list[best].starts[at[best]]) best = i;
    }
    const c = list[best];
    const j = at[best]++;
    out.bytes[k] = c.bytes[j];
    out.channels[k] = c.channels[j];
    out.starts[k] = c.starts[j];
    out.ends[k] = c.ends[j];
  }
  return out;
}

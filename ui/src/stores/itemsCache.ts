// Decoded items of the decoder instances, as the waveform reads them.

export type Item = { channel: number; start: number; end: number; content: string[]; emphasis: number; instanceId: number };
export type Point = { sample: number; shape: number };
type ChannelItems = { items: Item[]; maxLen: number };

/** Items frame payload: items, optional points, then the texts they index. */
export function parseItemsFrame(payload: Uint8Array, instanceId: number, withPoints: boolean): { items: Item[]; points: Point[][] } | null {
  const dv = new DataView(payload.buffer, payload.byteOffset, payload.byteLength);
  let o = 0;
  const need = (n: number) => o + n <= payload.length;
  if (!need(4)) return null;
  const count = dv.getUint32(o, true);
  o += 4;
  const raw: { channel: number; emphasis: number; start: number; end: number; idx: number[]; points: Point[] }[] = [];
  for (let i = 0; i < count; i++) {
    if (!need(20)) return null;
    const channel = dv.getUint16(o, true);
    const emphasis = dv.getUint8(o + 2);
    const k = dv.getUint8(o + 3);
    const start = Number(dv.getBigInt64(o + 4, true));
    const end = Number(dv.getBigInt64(o + 12, true));
    o += 20;
    if (!need(4 * k)) return null;
    const idx: number[] = [];
    for (let j = 0; j < k; j++) idx.push(dv.getUint32(o + 4 * j, true));
    o += 4 * k;
    const points: Point[] = [];
    if (withPoints) {
      if (!need(2)) return null;
      const n = dv.getUint16(o, true);
      o += 2;
      if (!need(9 * n)) return null;
      for (let j = 0; j < n; j++) points.push({ sample: Number(dv.getBigInt64(o + 9 * j, true)), shape: dv.getUint8(o + 9 * j + 8) });
      o += 9 * n;
    }
    raw.push({ channel, emphasis, start, end, idx, points });
  }
  if (!need(4)) return null;
  const nTexts = dv.getUint32(o, true);
  o += 4;
  const texts: string[] = [];
  const dec = new TextDecoder();
  for (let i = 0; i < nTexts; i++) {
    if (!need(4)) return null;
    const len = dv.getUint32(o, true);
    o += 4;
    if (!need(len)) return null;
    texts.push(dec.decode(payload.subarray(o, o + len)));
    o += len;
  }
  return {
    items: raw.map((r) => ({
      channel: r.channel,
      start: r.start,
      end: r.end,
      emphasis: r.emphasis,
      instanceId,
      content: r.idx.map((i) => texts[i] ?? ""),
    })),
    points: raw.map((r) => r.points),
  };
}

export class ItemsCache {
  private byInstance = new Map<number, Map<number, ChannelItems>>();

  /** A full answer replaces the instance's items, grouped by channel in frame order. */
  replace(instanceId: number, items: Item[]): void {
    const m = new Map<number, ChannelItems>();
    for (const it of items) {
      let c = m.get(it.channel);
      if (!c) {
        c = { items: [], maxLen: 0 };
        m.set(it.channel, c);
      }
      c.items.push(it);
      c.maxLen = Math.max(c.maxLen, it.end - it.start);
    }
    this.byInstance.set(instanceId, m);
  }

  has(instanceId: number): boolean {
    return this.byInstance.has(instanceId);
  }

  drop(instanceId: number): void {
    this.byInstance.delete(instanceId);
  }

  instances(): number[] {
    return [...this.byInstance.keys()];
  }

  /** Items of a channel overlapping [from, to) and at least minLen long, from the instances not hidden. */
  query(channel: number, from: number, to: number, minLen: number, hidden: Set<number>): Item[] {
    const out: Item[] = [];
    for (const [id, m] of this.byInstance) {
      if (hidden.has(id)) continue;
      const c = m.get(channel);
      if (!c) continue;
      const lo0 = from - c.maxLen;
      let lo = 0;
      let hi = c.items.length;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (c.items[mid].start < lo0) lo = mid + 1;
        else hi = mid;
      }
      for (let i = lo; i < c.items.length && c.items[i].start < to; i++) {
        const it = c.items[i];
        if (it.end >= from && it.end - it.start >= minLen) out.push(it);
      }
    }
    return out;
  }
}

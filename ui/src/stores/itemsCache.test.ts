import { describe, expect, it } from "vitest";
import { ItemsCache, parseItemsFrame, type Item } from "./itemsCache";

function frame(items: { ch: number; em: number; s: number; e: number; idx: number[]; pts?: [number, number][] }[], texts: string[], points: boolean) {
  const parts: number[] = [];
  const u32 = (v: number) => parts.push(v & 255, (v >> 8) & 255, (v >> 16) & 255, (v >>> 24) & 255);
  const i64 = (v: number) => {
    const b = new Uint8Array(8);
    new DataView(b.buffer).setBigInt64(0, BigInt(v), true);
    parts.push(...b);
  };
  u32(items.length);
  for (const it of items) {
    parts.push(it.ch & 255, it.ch >> 8, it.em, it.idx.length);
    i64(it.s);
    i64(it.e);
    it.idx.forEach(u32);
    if (points) {
      const p = it.pts ?? [];
      parts.push(p.length & 255, p.length >> 8);
      for (const [s, shape] of p) {
        i64(s);
        parts.push(shape);
      }
    }
  }
  u32(texts.length);
  for (const t of texts) {
    const b = new TextEncoder().encode(t);
    u32(b.length);
    parts.push(...b);
  }
  return new Uint8Array(parts);
}

describe("items", () => {
  it("reads an items frame with points and texts, an index beyond the texts giving an empty text", () => {
    const f = frame(
      [
        {
          ch: 2,
          em: 1,
          s: 10,
          e: 20,
          idx: [1, 0, 9],
          pts: [
            [12, 2],
            [15, 7],
          ],
        },
      ],
      ["A", "0x41 µ"],
      true,
    );
    const r = parseItemsFrame(f, 5, true)!;
    expect(r.items).toEqual([{ channel: 2, start: 10, end: 20, emphasis: 1, instanceId: 5, content: ["0x41 µ", "A", ""] }]);
    expect(r.points).toEqual([
      [
        { sample: 12, shape: 2 },
        { sample: 15, shape: 7 },
      ],
    ]);
  });

  it("refuses a truncated frame", () => {
    const f = frame([{ ch: 0, em: 0, s: 1, e: 2, idx: [0] }], ["x"], false);
    expect(parseItemsFrame(f.subarray(0, f.length - 1), 1, false)).toBeNull();
    expect(parseItemsFrame(new Uint8Array(2), 1, false)).toBeNull();
  });

  it("finds overlapping items through the longest item of the channel, skipping hidden instances", () => {
    const c = new ItemsCache();
    const it = (start: number, end: number, instanceId = 1): Item => ({ channel: 0, start, end, content: [], emphasis: 0, instanceId });
    c.replace(1, [it(0, 100), it(150, 160), it(200, 205), it(300, 400)]);
    c.replace(2, [it(90, 95, 2)]);
    expect(c.query(0, 95, 210, 0, new Set()).map((i) => i.start)).toEqual([0, 150, 200, 90]);
    expect(c.query(0, 95, 210, 10, new Set()).map((i) => i.start)).toEqual([0, 150]);
    expect(c.query(0, 95, 210, 0, new Set([1])).map((i) => i.start)).toEqual([90]);
    expect(c.query(1, 0, 1000, 0, new Set())).toEqual([]);
  });
});

import { describe, expect, it } from "vitest";
import { mergeHex, parseHexPage, takeHexPage, type HexInstanceCache } from "./hexCache";

function page(gen: number, total: number, recs: [number, number, number, number][]): Uint8Array {
  const b = new Uint8Array(12 + recs.length * 19 + 3);
  const dv = new DataView(b.buffer);
  dv.setUint32(0, gen, true);
  dv.setUint32(4, total, true);
  dv.setUint32(8, recs.length + 5, true); // a count beyond the payload is cut to what is there
  recs.forEach(([ch, byte, start, end], i) => {
    const o = 12 + i * 19;
    dv.setUint16(o, ch, true);
    b[o + 2] = byte;
    dv.setBigInt64(o + 3, BigInt(start), true);
    dv.setBigInt64(o + 11, BigInt(end), true);
  });
  return b;
}

describe("hex cache", () => {
  it("appends pages in order, restarts after a new generation and discards a page at the wrong offset", () => {
    const caches = new Map<number, HexInstanceCache>();
    expect(
      takeHexPage(
        caches,
        1,
        0,
        parseHexPage(
          page(3, 3, [
            [0, 0x41, 10, 20],
            [0, 0x42, 30, 40],
          ]),
        )!,
      ),
    ).toBe("more");
    expect(takeHexPage(caches, 1, 5, parseHexPage(page(3, 3, [[0, 0x43, 50, 60]]))!)).toBe("discard");
    expect(takeHexPage(caches, 1, 2, parseHexPage(page(3, 3, [[0, 0x43, 50, 60]]))!)).toBe("done");
    expect(caches.get(1)!.bytes).toEqual([0x41, 0x42, 0x43]);
    // A page for offset 65536 of a newer generation: start again from 0.
    expect(takeHexPage(caches, 1, 65536, parseHexPage(page(4, 9, [[0, 1, 1, 2]]))!)).toBe("restart");
    expect(caches.get(1)!.bytes).toEqual([]);
  });

  it("merges instances by start, the first instance winning ties", () => {
    const caches = new Map<number, HexInstanceCache>([
      [2, { gen: 1, starts: [5, 20], ends: [6, 21], bytes: [1, 2], channels: [0, 0] }],
      [7, { gen: 1, starts: [5, 10], ends: [6, 11], bytes: [3, 4], channels: [1, 1] }],
    ]);
    const m = mergeHex(caches, [7, 2]);
    expect([...m.bytes]).toEqual([3, 1, 4, 2]);
    expect([...m.channels]).toEqual([1, 0, 1, 0]);
  });
});

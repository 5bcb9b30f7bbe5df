import { describe, expect, it } from "vitest";
import { BUDGET, TileCache } from "./tileCache";
import { TILE_W, levelFor } from "./tileLevels";
import type { Tile, TileRequest } from "../session/workspaceConnection";

/** A tile source whose answers the test releases by hand. */
class Source {
  asked: { req: TileRequest; resolve: (t: Tile | null) => void }[] = [];
  renderTile(req: TileRequest) {
    return new Promise<Tile | null>((resolve) => this.asked.push({ req, resolve }));
  }
  answer(fill = 1) {
    const a = this.asked.shift()!;
    const data = new Uint8Array(a.req.width * a.req.channels.length * 4).fill(fill);
    a.resolve({ req: a.req, data });
  }
}

const flush = () => new Promise((r) => setTimeout(r, 0));

async function answerAll(src: Source, cache: TileCache, view: () => unknown, rounds = 200) {
  for (let i = 0; i < rounds && src.asked.length; i++) {
    src.answer();
    await flush();
    view();
  }
}

describe("tile cache", () => {
  it("chooses the level from the samples per pixel", () => {
    expect([levelFor(0.5), levelFor(1), levelFor(3), levelFor(1024), levelFor(2 ** 50)]).toEqual([0, 0, 1, 10, 44]);
  });

  it("asks two tiles at a time, visible ones middle first, and assembles the view", async () => {
    const src = new Source();
    const c = new TileCache(src, () => {});
    // Level 2 (2048 samples a tile); the view covers tiles 10 to 12.
    const view = () => c.view({ first: 10 * 2048, spp: 4 }, 1400, [0, 1], 1, 1e6, false);
    expect(view()).toBeNull();
    const level2: number[] = [];
    for (let i = 0; i < 300 && src.asked.length; i++) {
      expect(src.asked.length).toBeLessThanOrEqual(2);
      for (const a of src.asked) if (a.req.spp === 4 && !level2.includes(a.req.first / 2048)) level2.push(a.req.first / 2048);
      src.answer();
      await flush();
      view();
    }
    expect(level2.slice(0, 3)).toEqual([11, 10, 12]);
    const t = view()!;
    expect(t.req).toMatchObject({ spp: 4, first: 9 * 2048, channels: [0, 1] });
    expect(c.approx).toBe(false);
  });

  it("draws a coarser cached level while the finer one is missing", async () => {
    const src = new Source();
    const c = new TileCache(src, () => {});
    const coarse = () => c.view({ first: 0, spp: 64 }, 1000, [0], 1, 1e6, false);
    coarse();
    await answerAll(src, c, coarse);
    expect(coarse()).not.toBeNull();
    const fine = c.view({ first: 0, spp: 1 }, 1000, [0], 1, 1e6, false)!;
    expect(fine).not.toBeNull();
    expect(c.approx).toBe(true);
    expect(fine.req.spp).toBeGreaterThan(1);
  });

  it("with nothing to draw, asks first for the coarse tile that covers the view and draws it at once", async () => {
    const src = new Source();
    const c = new TileCache(src, () => {});
    // A whole capture of 1e8 samples across 1100 pixels: level 16, three tiles across, two at
    // level 17; the overview level has 24 tiles.
    const view = () => c.view({ first: 0, spp: 1e8 / 1100 }, 1100, [0, 1], 1, 1e8, false);
    expect(view()).toBeNull();
    expect(src.asked.map((a) => [a.req.spp, a.req.first])).toEqual([
      [2 ** 17, 0],
      [2 ** 17, 512 * 2 ** 17],
    ]);
    src.answer();
    src.answer();
    await flush();
    const t = view()!;
    expect(t.req.spp).toBe(2 ** 17);
    expect(c.approx).toBe(true);
    // Then the exact level, before any overview tile.
    const next = src.asked.map((a) => a.req.spp);
    expect(next.every((s) => s === 2 ** 16)).toBe(true);
    await answerAll(src, c, view);
    expect(view()!.req.spp).toBe(2 ** 16);
    expect(c.approx).toBe(false);
  });

  it("keeps the assembled tile when a tile outside it arrives, and assembles anew for one inside", async () => {
    const src = new Source();
    const c = new TileCache(src, () => {});
    const view = () => c.view({ first: 10 * 2048, spp: 4 }, 1400, [0, 1], 1, 1e6, false);
    view();
    await answerAll(src, c, view);
    const t = view()!;
    // The overview's tiles (another level) land: the same assembly.
    const other = c as unknown as { insert(k: string, l: number, d: Uint8Array, r: number): void };
    other.insert("9|0", 9, new Uint8Array(TILE_W * 8), 1e6);
    expect(view()).toBe(t);
    other.insert("2|11", 2, new Uint8Array(TILE_W * 8).fill(3), 1e6);
    const u = view()!;
    expect(u).not.toBe(t);
    expect(u.data[2 * TILE_W * 4]).toBe(3);
  });

  it("clears on a new generation and when a channel is added, not when one is hidden", async () => {
    const src = new Source();
    const c = new TileCache(src, () => {});
    const v = (ch: number[], gen = 1) => c.view({ first: 0, spp: 4 }, 1000, ch, gen, 1e5, false);
    v([0, 1]);
    await answerAll(src, c, () => v([0, 1]));
    const n = c.cache.size;
    expect(n).toBeGreaterThan(0);
    v([0]);
    expect(c.cache.size).toBe(n);
    v([0, 1, 2]);
    expect(c.cache.size).toBe(0);
    await answerAll(src, c, () => v([0, 1, 2]));
    v([0, 1, 2], 2);
    expect(c.cache.size).toBe(0);
  });

  it("gives no tile for a view wider than 15 tiles", () => {
    const c = new TileCache(new Source(), () => {});
    expect(c.view({ first: 0, spp: 1 }, 16 * TILE_W, [0], 1, 1e7, false)).toBeNull();
  });

  it("keeps the assembly within the texture limit", async () => {
    const src = new Source();
    const c = new TileCache(src, () => {});
    c.maxColumns = 3 * TILE_W;
    const v = () => c.view({ first: 4 * TILE_W, spp: 1 }, 2 * TILE_W - 10, [0], 1, 1e6, true);
    v();
    await answerAll(src, c, v);
    const t = v();
    expect(t).not.toBeNull();
    expect(t!.req.width).toBeLessThanOrEqual(3 * TILE_W);
  });

  it("while the data grows, asks for the overview at the level of the whole length and for the finer one only at the end", async () => {
    const src = new Source();
    const c = new TileCache(src, () => {});
    const planned = 1e9;
    // 2^16 samples a column: 32 tiles of 512 columns cover the whole length.
    const O = Math.ceil(Math.log2(planned / (TILE_W * 32)));
    const levels: number[] = [];
    const answer = async (v: () => unknown) => {
      for (let i = 0; i < 2000 && src.asked.length; i++) {
        // Beyond the view's level and the coarse one that covers it first: the overview's.
        if (src.asked[0].req.spp > 2) levels.push(Math.log2(src.asked[0].req.spp));
        src.answer();
        await flush();
        v();
      }
    };
    c.growingTo = planned;
    for (let end = 1e6; end < planned; end *= 1.5) {
      const v = () => c.view({ first: 0, spp: 1 }, 1000, [0, 1], 1, end, false);
      v();
      await answer(v);
    }
    expect(new Set(levels)).toEqual(new Set([O]));
    // Each step asks again for the overview's last tile alone.
    expect(levels.length).toBeLessThan(2 * 52);
    levels.length = 0;
    c.growingTo = null;
    const done = () => c.view({ first: 0, spp: 1 }, 1000, [0, 1], 1, planned, false);
    done();
    await answer(done);
    expect(Math.min(...levels)).toBeLessThan(O);
  });

  it("evicts the least recently used tiles beyond the budget, never the overview levels", async () => {
    const src = new Source();
    const c = new TileCache(src, () => {});
    // 54 channels: 110 592 bytes a tile, so the budget holds about 600 tiles.
    const ch = Array.from({ length: 54 }, (_, i) => i);
    const end = 1e12;
    for (let pos = 0; pos < 700 * TILE_W; pos += 3 * TILE_W) {
      const v = () => c.view({ first: pos, spp: 1 }, 1000, ch, 1, end, false);
      v();
      await answerAll(src, c, v, 12);
    }
    expect(c.bytes).toBeLessThanOrEqual(BUDGET);
    const levels = new Set([...c.cache.values()].map((e) => e.level));
    expect(levels.has(0)).toBe(true);
  }, 60000);
});

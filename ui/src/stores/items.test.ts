import { describe, expect, it } from "vitest";
import type { Answer } from "../link/pending";
import type { ClientMsg } from "../protocol/clientMessages";
import { ItemsStore } from "./items";
import type { ItemsView } from "./itemsWindow";
import type { StoreLink } from "./storeLink";

type Ask = { msg: Record<string, unknown>; settle: (a: Answer) => void };

/** An items frame of items on channel 0, each with no text. */
function frame(items: [number, number][]): Answer {
  const b = new Uint8Array(4 + 20 * items.length + 4);
  const dv = new DataView(b.buffer);
  dv.setUint32(0, items.length, true);
  items.forEach(([s, e], i) => {
    dv.setBigInt64(4 + 20 * i + 4, BigInt(s), true);
    dv.setBigInt64(4 + 20 * i + 12, BigInt(e), true);
  });
  return { kind: "frame", payload: b };
}

function setup() {
  const asks: Ask[] = [];
  let nextId = 1;
  const link = {
    open: true,
    call: (build: (id: number) => ClientMsg, _e: unknown, settle: (a: Answer) => void) =>
      asks.push({ msg: build(nextId++) as unknown as Record<string, unknown>, settle }),
  } as unknown as StoreLink;
  const due: (() => void)[] = [];
  const timers = { setTimeout: (fn: () => void) => due.push(fn), clearTimeout: () => {} };
  const store = new ItemsStore(link, timers, () => {});
  const tick = () => due.splice(0).forEach((f) => f());
  const held = () => store.query(0, 0, Number.MAX_SAFE_INTEGER, 0, new Set()).map((i) => [i.start, i.end]);
  const range = (a: Ask) => [a.msg.from, a.msg.to, a.msg.min_len];
  return { asks, store, tick, held, range };
}

// 1000 CSS pixels of 10 samples each, at two device pixels per CSS pixel: the painter reads
// 95000..120000 and draws nothing shorter than 20 samples; one device pixel spans 5.
const VIEW: ItemsView = { first: 100_000, spp: 10, width: 1000, dpr: 2 };
const LARGE = 300_000;

describe("decoded items store", () => {
  it("fetches an ordinary instance whole, as before", () => {
    const t = setup();
    t.store.setView(VIEW);
    t.store.want(4, 1000);
    t.tick();
    expect(t.asks.map((a) => [a.msg.instance_id, ...t.range(a)])).toEqual([[4, 0, Number.MAX_SAFE_INTEGER, 0]]);
    t.asks[0].settle(
      frame([
        [10, 20],
        [5_000_000, 5_000_001],
      ]),
    );
    expect(t.held()).toEqual([
      [10, 20],
      [5_000_000, 5_000_001],
    ]);
  });

  it("fetches a large instance by the window around the view, with one device pixel's samples as min_len", () => {
    const t = setup();
    t.store.want(4, LARGE);
    t.tick();
    expect(t.asks).toHaveLength(0);
    t.store.setView(VIEW);
    t.tick();
    expect(t.asks.map(t.range)).toEqual([[85_000, 130_000, 5]]);
  });

  const moves: { name: string; view: Partial<ItemsView>; asks: unknown[] }[] = [
    { name: "pan inside the window", view: { first: 104_000 }, asks: [] },
    { name: "zoom out a little, still inside", view: { spp: 11 }, asks: [] },
    { name: "pan out of the window", view: { first: 115_000 }, asks: [[100_000, 145_000, 5]] },
    { name: "pan back past the start", view: { first: 1_000 }, asks: [[0, 31_000, 5]] },
    { name: "zoom in past the held min_len", view: { spp: 8 }, asks: [[88_000, 124_000, 4]] },
    { name: "a wider view, past the held end", view: { width: 1800 }, asks: [[73_000, 154_000, 5]] },
  ];
  it.each(moves)("with a window held: $name", ({ view, asks }) => {
    const t = setup();
    t.store.setView(VIEW);
    t.store.want(4, LARGE);
    t.tick();
    t.asks[0].settle(frame([[90_000, 90_010]]));
    t.store.setView({ ...VIEW, ...view });
    t.tick();
    expect(t.asks.slice(1).map(t.range)).toEqual(asks);
    expect(t.held()).toEqual([[90_000, 90_010]]);
  });

  it("says whether what it holds is all there is over a range", () => {
    const t = setup();
    t.store.setView(VIEW);
    t.store.want(4, 1000);
    t.tick();
    t.asks[0].settle(frame([[90_000, 90_010]]));
    expect(t.store.holdsAll(0, 10, 0)).toBe(true);
    t.store.want(4, LARGE);
    t.tick();
    t.asks[1].settle(frame([[90_000, 90_010]]));
    expect([t.store.holdsAll(90_000, 90_011, 5), t.store.holdsAll(90_000, 90_011, 0), t.store.holdsAll(0, 10, 5)]).toEqual([true, false, false]);
  });

  it("asks a large instance's window again at most once per 200 ms while it decodes", () => {
    const t = setup();
    t.store.setView(VIEW);
    for (let i = 0; i < 5; i++) t.store.want(4, LARGE + i);
    t.tick();
    for (let i = 0; i < 5; i++) t.store.want(4, LARGE + 10 + i);
    t.tick();
    expect(t.asks.map(t.range)).toEqual([
      [85_000, 130_000, 5],
      [85_000, 130_000, 5],
    ]);
  });

  it("drops a late answer for a window no longer wanted", () => {
    const t = setup();
    t.store.setView(VIEW);
    t.store.want(4, LARGE);
    t.tick();
    t.store.setView({ ...VIEW, first: 500_000 });
    t.tick();
    expect(t.asks).toHaveLength(2);
    t.asks[0].settle(frame([[90_000, 90_010]]));
    expect(t.held()).toEqual([]);
    t.asks[1].settle(frame([[500_000, 500_010]]));
    t.asks[0].settle(frame([[90_000, 90_010]]));
    expect(t.held()).toEqual([[500_000, 500_010]]);
  });

  it("keeps only the view's window of a whole answer that turns out large", () => {
    const t = setup();
    t.store.setView(VIEW);
    t.store.wantMissing([4]);
    t.tick();
    expect(t.range(t.asks[0])).toEqual([0, Number.MAX_SAFE_INTEGER, 0]);
    const many: [number, number][] = Array.from({ length: LARGE + 1 }, (_, i) => [i, i + 1 + (i % 7)]);
    t.asks[0].settle(frame(many));
    // Inside 85000..130000 and at least 5 samples long.
    const kept = t.held();
    expect(kept.length).toBe(many.filter(([s, e]) => s < 130_000 && e >= 85_000 && e - s >= 5).length);
    expect(kept[0]).toEqual([84_993, 85_000]);
    t.store.setView({ ...VIEW, first: 104_000 });
    t.tick();
    expect(t.asks).toHaveLength(1);
  });

  it("drops everything on clear(): items, the window and an answer on its way", () => {
    const t = setup();
    t.store.setView(VIEW);
    t.store.want(4, LARGE);
    t.tick();
    t.asks[0].settle(frame([[90_000, 90_010]]));
    t.store.setView({ ...VIEW, first: 500_000 });
    t.tick();
    t.store.clear();
    t.asks[1].settle(frame([[500_000, 500_010]]));
    expect(t.held()).toEqual([]);
    // The count went too: a new decode starts whole again.
    t.store.want(4, 10);
    t.tick();
    expect(t.range(t.asks[2])).toEqual([0, Number.MAX_SAFE_INTEGER, 0]);
  });
});

// Hex bytes of each decoder instance, fetched whole in pages, and their merge.
import { HEX_PAGE, mergeHex, parseHexPage, takeHexPage, type HexInstanceCache, type HexMerged } from "./hexCache";
import type { Timers } from "../link/requests";
import type { StoreLink } from "./storeLink";

const BATCH_MS = 200;

export class HexStore {
  readonly cache = new Map<number, HexInstanceCache>();
  private readonly dirty = new Set<number>();
  private readonly stale = new Set<number>();
  private timer: unknown = null;
  private merged: HexMerged | null = null;
  private mergedKey = "";
  private gen = 0;

  constructor(
    private readonly link: StoreLink,
    private readonly timers: Timers,
    private readonly changed: () => void,
  ) {}

  /** The bytes are asked again, from what is held, at the next read. */
  markStale(instanceId: number): void {
    this.stale.add(instanceId);
  }

  keepOnly(ids: Set<number>): void {
    for (const id of [...this.cache.keys()]) if (!ids.has(id)) this.cache.delete(id);
    for (const id of [...this.dirty]) if (!ids.has(id)) this.dirty.delete(id);
    this.merged = null;
  }

  clear(): void {
    this.gen++;
    this.dirty.clear();
    this.cache.clear();
    this.merged = null;
  }

  private schedule(): void {
    if (this.timer !== null) return;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      if (!this.link.open) return;
      for (const instanceId of this.dirty) this.fetch(instanceId, this.cache.get(instanceId)?.bytes.length ?? 0);
      this.dirty.clear();
    }, BATCH_MS);
  }

  private fetch(instanceId: number, offset: number): void {
    const gen = this.gen;
    this.link.call(
      (id) => ({ type: "hex_page", id, instance_id: instanceId, offset, count: HEX_PAGE }),
      "frame",
      (a) => {
        if (a.kind !== "frame" || gen !== this.gen) return;
        const page = parseHexPage(a.payload);
        if (!page) return;
        const next = takeHexPage(this.cache, instanceId, offset, page);
        this.merged = null;
        if (next === "restart" || next === "more") {
          this.dirty.add(instanceId);
          this.schedule();
        }
        if (next !== "discard") this.changed();
      },
    );
  }

  /** The bytes of the listed, shown instances in time order; instances without bytes yet are fetched. */
  dump(ids: number[], hidden: Set<number>): HexMerged {
    let ask = false;
    for (const id of ids)
      if (!this.cache.has(id) || this.stale.has(id)) {
        this.stale.delete(id);
        this.dirty.add(id);
        ask = true;
      }
    if (ask) this.schedule();
    const order = [...this.cache.keys()].filter((id) => !hidden.has(id));
    const key = order.map((id) => `${id}:${this.cache.get(id)!.gen}:${this.cache.get(id)!.bytes.length}`).join(",");
    if (!this.merged || key !== this.mergedKey) {
      this.merged = mergeHex(this.cache, order);
      this.mergedKey = key;
    }
    return this.merged;
  }
}

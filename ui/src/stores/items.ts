// Decoded items, fetched whole per decoder instance in one pass per 200 ms.
import { ItemsCache, parseItemsFrame, type Item, type Point } from "../session/itemsCache";
import type { Timers } from "../server/requests";
import type { StoreLink } from "./storeLink";

const BATCH_MS = 200;

export class ItemsStore {
  readonly cache = new ItemsCache();
  private readonly dirty = new Set<number>();
  private timer: unknown = null;
  /** Bumped when decoded data is dropped: answers asked before are not taken. */
  private gen = 0;
  private readonly waitingPoints = new Set<(p: Point[]) => void>();

  constructor(
    private readonly link: StoreLink,
    private readonly timers: Timers,
    private readonly changed: () => void,
  ) {}

  want(instanceId: number): void {
    this.dirty.add(instanceId);
    this.schedule();
  }

  /** Instances listed but not held yet are fetched. */
  wantMissing(ids: Iterable<number>): void {
    for (const id of ids) if (id >= 0 && !this.cache.has(id)) this.dirty.add(id);
    this.schedule();
  }

  keepOnly(ids: Set<number>): void {
    for (const id of this.cache.instances()) if (!ids.has(id)) this.cache.drop(id);
  }

  clear(): void {
    this.gen++;
    for (const r of this.waitingPoints) r([]);
    this.waitingPoints.clear();
    this.dirty.clear();
    for (const id of this.cache.instances()) this.cache.drop(id);
  }

  lost(): void {
    this.gen++;
    this.dirty.clear();
  }

  private schedule(): void {
    if (this.timer !== null) return;
    this.timer = this.timers.setTimeout(() => {
      this.timer = null;
      if (!this.link.open) return;
      for (const instanceId of this.dirty) this.fetch(instanceId);
      this.dirty.clear();
    }, BATCH_MS);
  }

  private fetch(instanceId: number): void {
    const gen = this.gen;
    this.link.call((id) => ({ type: "items", id, instance_id: instanceId, from: 0, to: Number.MAX_SAFE_INTEGER, min_len: 0 }), "frame", (a) => {
        if (a.kind !== "frame" || gen !== this.gen) return;
        const parsed = parseItemsFrame(a.payload, instanceId, false);
        if (!parsed) return;
        this.cache.replace(instanceId, parsed.items);
        this.changed();
      });
  }

  /** The points of one item; none without a connection or an answer. */
  points(instanceId: number, channel: number, start: number, end: number): Promise<Point[]> {
    if (!this.link.open) return Promise.resolve([]);
    const gen = this.gen;
    return new Promise((resolve) => {
      this.waitingPoints.add(resolve);
      this.link.call(
        (id) => ({ type: "items", id, instance_id: instanceId, from: start, to: start + 1, min_len: 0, with_points: true }), "frame", (a) => {
          this.waitingPoints.delete(resolve);
          if (a.kind !== "frame" || gen !== this.gen) return resolve([]);
          const parsed = parseItemsFrame(a.payload, instanceId, true);
          const i = parsed?.items.findIndex((x) => x.channel === channel && x.start === start && x.end === end) ?? -1;
          resolve(i >= 0 ? parsed!.points[i] : []);
        });
    });
  }

  query(channel: number, from: number, to: number, minLen: number, hidden: Set<number>): Item[] {
    return this.cache.query(channel, from, to, minLen, hidden);
  }
}

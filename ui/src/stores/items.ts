// Decoded items, fetched per decoder instance in one pass per 200 ms: whole, or for a
// large instance only the window around the waveform's view.
import { ItemsCache, parseItemsFrame, type Item, type Point } from "./itemsCache";
import { WINDOWED_ABOVE, inWindow, serves, windowFor, type ItemsView, type ItemsWindow } from "./itemsWindow";
import type { Timers } from "../link/requests";
import type { StoreLink } from "./storeLink";

const BATCH_MS = 200;

export class ItemsStore {
  readonly cache = new ItemsCache();
  private readonly dirty = new Set<number>();
  private timer: unknown = null;
  /** Bumped when decoded data is dropped: answers asked before are not taken. */
  private gen = 0;
  private readonly waitingPoints = new Set<(p: Point[]) => void>();
  /** Item counts known from progress or from a whole answer. */
  private readonly counts = new Map<number, number>();
  /** The window held and the one asked last, per large instance. */
  private readonly held = new Map<number, ItemsWindow>();
  private readonly asked = new Map<number, ItemsWindow>();
  /** The last request per instance: an answer to an earlier one is not taken. */
  private readonly latest = new Map<number, number>();
  private seq = 0;
  private view: ItemsView | null = null;

  constructor(
    private readonly link: StoreLink,
    private readonly timers: Timers,
    private readonly changed: () => void,
  ) {}

  want(instanceId: number, count?: number): void {
    if (count !== undefined) this.counts.set(instanceId, count);
    if (!this.large(instanceId)) this.held.delete(instanceId);
    this.dirty.add(instanceId);
    this.schedule();
  }

  /** The waveform's view moved: large instances whose window no longer serves are asked again. */
  setView(view: ItemsView): void {
    if (!(view.spp > 0) || !(view.width > 0)) return;
    this.view = view;
    let any = false;
    for (const id of this.counts.keys()) {
      if (!this.large(id)) continue;
      const w = this.asked.get(id) ?? this.held.get(id);
      if (w && serves(w, view)) continue;
      this.dirty.add(id);
      any = true;
    }
    if (any) this.schedule();
  }

  private large(instanceId: number): boolean {
    return (this.counts.get(instanceId) ?? 0) > WINDOWED_ABOVE;
  }

  /** Instances listed but not held yet are fetched. */
  wantMissing(ids: Iterable<number>): void {
    for (const id of ids) if (id >= 0 && !this.cache.has(id)) this.dirty.add(id);
    this.schedule();
  }

  keepOnly(ids: Set<number>): void {
    for (const id of this.cache.instances()) if (!ids.has(id)) this.cache.drop(id);
    for (const m of [this.counts, this.held, this.asked, this.latest]) for (const id of [...m.keys()]) if (!ids.has(id)) m.delete(id);
  }

  clear(): void {
    this.gen++;
    for (const r of this.waitingPoints) r([]);
    this.waitingPoints.clear();
    this.dirty.clear();
    this.counts.clear();
    this.held.clear();
    this.asked.clear();
    this.latest.clear();
    for (const id of this.cache.instances()) this.cache.drop(id);
  }

  lost(): void {
    this.gen++;
    this.dirty.clear();
    this.asked.clear();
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
    if (this.large(instanceId)) return this.fetchWindow(instanceId);
    const gen = this.gen;
    const seq = this.mark(instanceId);
    this.link.call(
      (id) => ({ type: "items", id, instance_id: instanceId, from: 0, to: Number.MAX_SAFE_INTEGER, min_len: 0 }),
      "frame",
      (a) => {
        if (a.kind !== "frame" || gen !== this.gen || this.latest.get(instanceId) !== seq) return;
        const parsed = parseItemsFrame(a.payload, instanceId, false);
        if (!parsed) return;
        this.counts.set(instanceId, parsed.items.length);
        if (!this.large(instanceId)) this.cache.replace(instanceId, parsed.items);
        else this.keepWindowOf(instanceId, parsed.items);
        this.changed();
      },
    );
  }

  /** A whole answer that turned out large: only the view's window of it is kept. */
  private keepWindowOf(instanceId: number, items: Item[]): void {
    if (!this.view) return this.cache.drop(instanceId);
    const w = windowFor(this.view);
    this.cache.replace(instanceId, inWindow(items, w));
    this.held.set(instanceId, w);
  }

  private mark(instanceId: number): number {
    this.latest.set(instanceId, ++this.seq);
    return this.seq;
  }

  /** Without a view nothing draws the instance, so nothing is asked until one comes. */
  private fetchWindow(instanceId: number): void {
    if (!this.view) return;
    const gen = this.gen;
    const w = windowFor(this.view);
    const seq = this.mark(instanceId);
    this.asked.set(instanceId, w);
    this.link.call(
      (id) => ({ type: "items", id, instance_id: instanceId, from: w.from, to: w.to, min_len: w.minLen }),
      "frame",
      (a) => {
        // An answer for a window no longer wanted is dropped.
        if (gen !== this.gen || this.latest.get(instanceId) !== seq) return;
        this.asked.delete(instanceId);
        if (a.kind !== "frame") return;
        const parsed = parseItemsFrame(a.payload, instanceId, false);
        if (!parsed) return;
        this.cache.replace(instanceId, parsed.items);
        this.held.set(instanceId, w);
        this.changed();
      },
    );
  }

  /** The points of one item; none without a connection or an answer. */
  points(instanceId: number, channel: number, start: number, end: number): Promise<Point[]> {
    if (!this.link.open) return Promise.resolve([]);
    const gen = this.gen;
    return new Promise((resolve) => {
      this.waitingPoints.add(resolve);
      this.link.call(
        (id) => ({ type: "items", id, instance_id: instanceId, from: start, to: start + 1, min_len: 0, with_points: true }),
        "frame",
        (a) => {
          this.waitingPoints.delete(resolve);
          if (a.kind !== "frame" || gen !== this.gen) return resolve([]);
          const parsed = parseItemsFrame(a.payload, instanceId, true);
          const i = parsed?.items.findIndex((x) => x.channel === channel && x.start === start && x.end === end) ?? -1;
          resolve(i >= 0 ? parsed!.points[i] : []);
        },
      );
    });
  }

  /** Whether the held items are all there are over [from, to) down to minLen: a window may hold less. */
  holdsAll(from: number, to: number, minLen: number): boolean {
    for (const w of this.held.values()) if (w.from > from || w.to < to || w.minLen > minLen) return false;
    return true;
  }

  query(channel: number, from: number, to: number, minLen: number, hidden: Set<number>): Item[] {
    return this.cache.query(channel, from, to, minLen, hidden);
  }
}

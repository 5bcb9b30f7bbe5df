// Known transitions and levels of channels and generation rows, asked one
// at a time and kept until the data changes.
import { createSignal, type Accessor } from "solid-js";
import { EdgeGapCache, type EdgeAnswer } from "./edgeGapCache";
import { GENERATOR_KEY } from "./keys";
import type { StoreLink } from "./storeLink";

export class TransitionsStore {
  private caches = new Map<number, EdgeGapCache>();
  private levels = new Map<string, number | null>();
  private readonly edgeInFlight = new Set<string>();
  private readonly levelInFlight = new Set<string>();
  private gen = 0;
  private readonly transitions = createSignal(0);
  private readonly levelsSig = createSignal(0);
  /** Bumped when a transition answer arrives. */
  readonly transitionCounter: Accessor<number> = this.transitions[0];
  /** Bumped when a level answer arrives. */
  readonly levelCounter: Accessor<number> = this.levelsSig[0];

  constructor(private readonly link: StoreLink) {}

  forget(): void {
    this.gen++;
    this.caches = new Map();
    this.levels = new Map();
    this.levelInFlight.clear();
    this.edgeInFlight.clear();
  }

  private cache(key: number): EdgeGapCache {
    let c = this.caches.get(key);
    if (!c) {
      c = new EdgeGapCache();
      this.caches.set(key, c);
    }
    return c;
  }

  next(key: number, from: number, dir: 1 | -1): EdgeAnswer {
    const f = Math.round(from);
    const known = this.caches.get(key)?.query(f, dir);
    if (known !== undefined) return known;
    const k = `${key}|${dir}|${f}`;
    if (!this.edgeInFlight.has(k) && this.link.open) {
      this.edgeInFlight.add(k);
      const gen = this.gen;
      this.link.call(
        (id) => ({ type: "next_transition", id, channel: key % GENERATOR_KEY, generator: key >= GENERATOR_KEY, from: f, dir }),
        ["next_transition"],
        (a) => {
          if (gen !== this.gen) return;
          // A failed look-up is dropped so it can be asked again.
          this.edgeInFlight.delete(k);
          if (a.kind !== "message" || a.msg.type !== "next_transition") return;
          this.cache(key).record(f, dir, a.msg.sample);
          this.transitions[1]((n) => n + 1);
        },
      );
    }
    return undefined;
  }

  levelAt(key: number, sample: number): number | null | undefined {
    const i = Math.round(sample);
    const t = this.next(key, i + 1, -1);
    if (t === undefined) return undefined;
    const lk = `${key}|${t ?? "init"}`;
    if (this.levels.has(lk)) return this.levels.get(lk);
    if (!this.levelInFlight.has(lk) && this.link.open) {
      const c = t === null ? i + 1 : t + 1;
      this.levelInFlight.add(lk);
      const gen = this.gen;
      this.link.call(
        (id) => ({ type: "transitions", id, channel: key % GENERATOR_KEY, generator: key >= GENERATOR_KEY, from: c, to: c + 1, max: 1 }),
        "frame",
        (a) => {
          if (gen !== this.gen) return;
          this.levelInFlight.delete(lk);
          if (a.kind !== "frame") return;
          const p = a.payload;
          const pv = new DataView(p.buffer, p.byteOffset, p.byteLength);
          const count = p.length >= 4 ? pv.getUint32(0, true) : 0;
          this.levels.set(lk, count > 0 && p.length >= 13 ? (p[12] === 1 ? 1 : 0) : null);
          this.levelsSig[1]((n) => n + 1);
        },
      );
    }
    return undefined;
  }
}

// Placing, carrying and removing markers and two-click measures on the
// waveform. The markers live on the server: a carried marker's moves are sent
// (at most every 200 ms) and the waveform draws what the server announces.
import { createSignal, type Accessor } from "solid-js";
import type { MarkerInfo, MeasureInfo } from "../protocol/wire.gen";
import { readMarkers, readMeasures, type MarkerRec, type MeasureRec } from "../viewmodel/annotationRecords";
import { MARKER_REACH_PX, STANDARD_KINDS, markerUnder } from "./markerUnder";

export const CARRY_THROTTLE_MS = 200;
/** A moved measure's ends snap to a transition or marker this close (pixels). */
export const MEASURE_SNAP_PX = 16;

/** A measure being moved: its markers as they were, and the pointer's sample when it was picked up. */
export type MovingMeasure = null | { id: number; a: MarkerRec; b: MarkerRec; channel: number; grab: number; at: { a: number; b: number; channel: number } };

export type PlacingMarker = null | "new" | { id: number; before: number };
export type MeasureKinds = { kinds: string[]; timePrecision: number; freqPrecision: number } | null;
export type PlacingMeasure =
  | null
  | { phase: "first"; kinds: MeasureKinds }
  | { phase: "second"; kinds: MeasureKinds; channel: number; sample: number; marker: Promise<number>; existed: boolean };

/** What placement needs of the workspace. */
export type AnnotateHost = {
  markers: () => MarkerInfo[];
  addMarker: (sample: number) => Promise<number>;
  moveMarker: (id: number, sample: number) => void;
  removeMarker: (id: number) => void;
  addMeasure: (kind: string, channelKey: number, a: number, b: number, kinds?: string[], tp?: number, fp?: number) => Promise<number>;
  measures?: () => MeasureInfo[];
  moveMeasure?: (id: number, a: number, b: number, channelKey: number) => void;
  removeMeasure?: (id: number) => void;
  /** The transition of a channel nearest to a sample on one side, when it is known now. */
  transitionNear?: (channelKey: number, sample: number, dir: 1 | -1) => number | null;
  showAnnotations: (on: boolean) => void;
  cancelOverlayTool?: () => void;
};

export type Timers = { now: () => number; set: (f: () => void, ms: number) => unknown; clear: (h: unknown) => void };
const realTimers: Timers = { now: () => performance.now(), set: (f, ms) => setTimeout(f, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

export class Placement {
  private readonly markerSig = createSignal<PlacingMarker>(null);
  private readonly measureSig = createSignal<PlacingMeasure>(null);
  readonly placingMarker: Accessor<PlacingMarker> = this.markerSig[0];
  readonly placingMeasure: Accessor<PlacingMeasure> = this.measureSig[0];
  private readonly movingSig = createSignal<MovingMeasure>(null);
  readonly movingMeasure: Accessor<MovingMeasure> = this.movingSig[0];
  private lastSent = -Infinity;
  private deferred: unknown = null;
  private deferredMove: (() => void) | null = null;

  constructor(
    private readonly host: AnnotateHost,
    private readonly timers: Timers = realTimers,
  ) {}

  markers(): MarkerRec[] {
    return readMarkers(this.host.markers());
  }

  get active(): boolean {
    return this.placingMarker() !== null || this.placingMeasure() !== null || this.movingMeasure() !== null;
  }

  measures(): MeasureRec[] {
    return readMeasures(this.host.measures?.() ?? []);
  }

  /** "Move measure": both markers follow the pointer at their distance from it. False for a measure anchored on the trigger marker. */
  startMoveMeasure(m: MeasureRec, hover: number): boolean {
    const markers = this.markers();
    const a = markers.find((k) => k.id === m.markerA);
    const b = markers.find((k) => k.id === m.markerB);
    if (!a || !b || a.trigger || b.trigger) return false;
    this.cancel();
    this.host.showAnnotations(true);
    this.lastSent = -Infinity;
    this.movingSig[1]({ id: m.id, a, b, channel: m.channel, grab: hover, at: { a: a.sample, b: b.sample, channel: m.channel } });
    return true;
  }

  /** Where a moved measure's ends go for the pointer at `sample` on row `channel`, `spp` samples a pixel. */
  moveTarget(mv: NonNullable<MovingMeasure>, sample: number, channel: number | null, spp: number): { a: number; b: number; channel: number } {
    const ch = channel ?? mv.at.channel;
    let a = mv.a.sample + (sample - mv.grab);
    let b = mv.b.sample + (sample - mv.grab);
    // The closer snap of either end moves both.
    const reach = MEASURE_SNAP_PX * spp;
    const others = this.markers().filter((k) => k.id !== mv.a.id && k.id !== mv.b.id);
    let best: number | null = null;
    for (const end of [a, b]) {
      const cands = others.map((k) => k.sample);
      for (const dir of [1, -1] as const) {
        const t = this.host.transitionNear?.(ch, end, dir);
        if (typeof t === "number") cands.push(t);
      }
      for (const c of cands) if (Math.abs(c - end) <= reach && (best === null || Math.abs(c - end) < Math.abs(best))) best = c - end;
    }
    if (best !== null) {
      a += best;
      b += best;
    }
    const under = Math.min(a, b);
    if (under < 0) {
      a -= under;
      b -= under;
    }
    return { a: Math.round(a), b: Math.round(b), channel: ch };
  }

  startAddMarker(): void {
    this.host.showAnnotations(true);
    this.cancelMeasurePlacement();
    this.host.cancelOverlayTool?.();
    this.markerSig[1]("new");
  }

  startAddMeasure(kinds: MeasureKinds = null): void {
    this.host.showAnnotations(true);
    this.dropMarkerPlacement();
    this.host.cancelOverlayTool?.();
    this.measureSig[1]({ phase: "first", kinds });
  }

  /** The pointer's hover sample moved: a carried marker or a moved measure follows it. */
  hover(sample: number | null, channel: number | null = null, spp = 1): void {
    const mv = this.movingMeasure();
    if (mv && sample !== null) {
      const at = this.moveTarget(mv, sample, channel, spp);
      this.movingSig[1]({ ...mv, at });
      this.throttle(() => this.host.moveMeasure?.(mv.id, at.a, at.b, at.channel));
      return;
    }
    const p = this.placingMarker();
    if (sample === null || p === null || p === "new") return;
    this.throttledMove(p.id, Math.max(0, sample));
  }

  private throttledMove(id: number, sample: number): void {
    this.throttle(() => this.host.moveMarker(id, sample));
  }

  /** Sends at most every 200 ms; a move within that time waits for its end, replacing any waiting one. */
  private throttle(move: () => void): void {
    const send = () => {
      this.lastSent = this.timers.now();
      this.deferred = null;
      this.deferredMove = null;
      move();
    };
    const wait = this.lastSent + CARRY_THROTTLE_MS - this.timers.now();
    if (wait <= 0 && this.deferred === null) return send();
    this.deferredMove = send;
    if (this.deferred === null) this.deferred = this.timers.set(() => this.deferredMove?.(), Math.max(0, wait));
  }

  private flushMove(): void {
    if (this.deferred !== null) this.timers.clear(this.deferred);
    this.deferred = null;
    this.deferredMove = null;
  }

  /**
   * A click on the plot (no overlay tool): places, drops or picks up. `channel`
   * is the channel key of the row under the pointer, null off channel rows.
   * Returns whether the click was used.
   */
  click(sample: number, x: number, first: number, spp: number, channel: number | null): boolean {
    const markers = this.markers();
    const on = markerUnder(markers, Math.round(sample), x, first, spp);
    const at = Math.max(0, Math.round(sample));
    const mv = this.movingMeasure();
    if (mv) {
      // The move ends at the pointer.
      this.flushMove();
      this.movingSig[1](null);
      const to = this.moveTarget(mv, sample, channel, spp);
      this.host.moveMeasure?.(mv.id, to.a, to.b, to.channel);
      return true;
    }
    const pm = this.placingMarker();
    if (pm === "new") {
      this.markerSig[1](null);
      if (on?.trigger) return true;
      void this.host.addMarker(at);
      return true;
    }
    if (pm !== null) {
      this.flushMove();
      this.markerSig[1](null);
      this.host.moveMarker(pm.id, on?.trigger ? pm.before : at);
      return true;
    }
    const ms = this.placingMeasure();
    if (ms !== null) {
      if (channel === null) return true;
      const existing = on ? Promise.resolve(on.id) : this.host.addMarker(at);
      if (ms.phase === "first") {
        this.measureSig[1]({ phase: "second", kinds: ms.kinds, channel, sample: on ? on.sample : at, marker: existing, existed: !!on });
        return true;
      }
      this.measureSig[1](null);
      void Promise.all([ms.marker, existing]).then(([a, b]) => {
        if (!(a > 0) || !(b > 0) || a === b) return;
        const k = ms.kinds;
        if (k) void this.host.addMeasure("custom", channel, a, b, k.kinds, k.timePrecision, k.freqPrecision);
        else void this.host.addMeasure("standard", channel, a, b, STANDARD_KINDS, 4, 4);
      });
      return true;
    }
    // No placement: a click on a marker other than the trigger's picks it up.
    const near = markers.find((m) => !m.trigger && Math.abs((m.sample - first) / spp - x) < MARKER_REACH_PX);
    if (!near) return false;
    this.lastSent = -Infinity;
    this.markerSig[1]({ id: near.id, before: near.sample });
    return true;
  }

  /** Escape: a carried marker goes back; a half-placed measure's new marker is removed. */
  cancel(): void {
    const mv = this.movingMeasure();
    if (mv) {
      this.flushMove();
      this.movingSig[1](null);
      this.host.moveMeasure?.(mv.id, mv.a.sample, mv.b.sample, mv.channel);
    }
    const pm = this.placingMarker();
    if (pm !== null && pm !== "new") {
      this.flushMove();
      this.host.moveMarker(pm.id, pm.before);
    }
    this.markerSig[1](null);
    this.cancelMeasurePlacement();
  }

  /** Delete: a carried marker is removed; anything else is cancelled. */
  delete(): void {
    const mv = this.movingMeasure();
    if (mv) {
      // The measure goes, and its markers with it unless another measure uses them.
      this.flushMove();
      this.movingSig[1](null);
      this.host.removeMeasure?.(mv.id);
      const used = new Set(
        this.measures()
          .filter((m) => m.id !== mv.id)
          .flatMap((m) => [m.markerA, m.markerB]),
      );
      for (const k of [mv.a, mv.b]) if (!k.trigger && !used.has(k.id)) this.host.removeMarker(k.id);
      return;
    }
    const pm = this.placingMarker();
    if (pm !== null && pm !== "new") {
      this.flushMove();
      this.markerSig[1](null);
      this.host.removeMarker(pm.id);
      return;
    }
    this.cancel();
  }

  cancelMeasurePlacement(): void {
    const ms = this.placingMeasure();
    this.measureSig[1](null);
    if (ms?.phase === "second" && !ms.existed) void ms.marker.then((id) => id > 0 && this.host.removeMarker(id));
  }

  private dropMarkerPlacement(): void {
    if (this.placingMarker() !== null) this.cancel();
  }
}

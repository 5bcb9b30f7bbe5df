// Placing, carrying and removing markers and two-click measures on the
// waveform. The markers live on the server: a carried marker's moves are sent
// (at most every 200 ms) and the waveform draws what the server announces.
import { createSignal, type Accessor } from "solid-js";
import { readMarkers, type CarriedMarker, type MarkerRec } from "../waveform/overlayAnnotations";

export const CARRY_THROTTLE_MS = 200;
/** What a standard measure computes; sent with it, as the server computes only the kinds it is given. */
export const STANDARD_KINDS = ["time_total", "freq_avg", "freq_min", "freq_max"];
export const MARKER_REACH_PX = 5;

export type PlacingMarker = null | "new" | { id: number; before: number };
export type MeasureKinds = { kinds: string[]; timePrecision: number; freqPrecision: number } | null;
export type PlacingMeasure =
  | null
  | { phase: "first"; kinds: MeasureKinds }
  | { phase: "second"; kinds: MeasureKinds; channel: number; sample: number; marker: Promise<number>; existed: boolean };

/** What placement needs of the workspace. */
export type AnnotateHost = {
  markers: () => unknown[];
  addMarker: (sample: number) => Promise<number>;
  moveMarker: (id: number, sample: number) => void;
  removeMarker: (id: number) => void;
  addMeasure: (kind: string, channelKey: number, a: number, b: number, kinds?: string[], tp?: number, fp?: number) => Promise<number>;
  showAnnotations: (on: boolean) => void;
  cancelOverlayTool?: () => void;
};

export type Timers = { now: () => number; set: (f: () => void, ms: number) => unknown; clear: (h: unknown) => void };
const realTimers: Timers = { now: () => performance.now(), set: (f, ms) => setTimeout(f, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

/** "M" and one more than the largest id of the markers other than the trigger's. */
export function nextMarkerLabel(markers: MarkerRec[]): string {
  const ids = markers.filter((m) => !m.trigger).map((m) => m.id);
  return "M" + (ids.length ? Math.max(...ids) + 1 : 1);
}

/** The marker being placed or carried, at the hover sample (none while the pointer is off the plot). */
export function carriedMarker(pl: Placement, markers: MarkerRec[], hover: number | null): CarriedMarker | null {
  const placing = pl.placingMarker();
  if (placing === null || hover === null) return null;
  if (placing === "new") return { id: null, sample: Math.max(0, hover), label: nextMarkerLabel(markers) };
  const m = markers.find((k) => k.id === placing.id);
  return m ? { id: m.id, sample: Math.max(0, hover), label: m.label } : null;
}

/** The marker a pointer is on: the click's sample exactly, or less than 5 pixels away. */
export function markerUnder(markers: MarkerRec[], sample: number, x: number, first: number, spp: number): MarkerRec | null {
  return markers.find((m) => m.sample === sample) ?? markers.find((m) => Math.abs((m.sample - first) / spp - x) < MARKER_REACH_PX) ?? null;
}

export class Placement {
  private readonly markerSig = createSignal<PlacingMarker>(null);
  private readonly measureSig = createSignal<PlacingMeasure>(null);
  readonly placingMarker: Accessor<PlacingMarker> = this.markerSig[0];
  readonly placingMeasure: Accessor<PlacingMeasure> = this.measureSig[0];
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
    return this.placingMarker() !== null || this.placingMeasure() !== null;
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

  /** The pointer's hover sample moved: a carried marker follows it. */
  hover(sample: number | null): void {
    const p = this.placingMarker();
    if (sample === null || p === null || p === "new") return;
    this.throttledMove(p.id, Math.max(0, sample));
  }

  private throttledMove(id: number, sample: number): void {
    const send = () => {
      this.lastSent = this.timers.now();
      this.deferred = null;
      this.deferredMove = null;
      this.host.moveMarker(id, sample);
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

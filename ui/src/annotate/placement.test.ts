import { describe, expect, test } from "vitest";
import { Placement, type AnnotateHost, type Timers } from "./placement";
import { carriedMarker, menuTargets, nextMarkerLabel, pendingMeasure } from "./pointerTargets";
import { STANDARD_KINDS } from "./markerUnder";
import { readMeasures } from "../viewmodel/annotationRecords";
import type { MarkerInfo, MeasureInfo } from "../protocol/wire.gen";

const measure = (m: Partial<MeasureInfo>): MeasureInfo => ({
  id: 0,
  kind: "standard",
  channel: 0,
  generator: false,
  marker_a: 0,
  marker_b: 0,
  kinds: [],
  time_precision: 4,
  freq_precision: 4,
  computing: false,
  results: [],
  ...m,
});

function setup(markers: MarkerInfo[] = [], measures: MeasureInfo[] = [], transitions: number[] = []) {
  const calls: unknown[][] = [];
  let next = 10;
  const host: AnnotateHost = {
    markers: () => markers,
    addMarker: async (s) => (calls.push(["add", s]), next++),
    moveMarker: (id, s) => void calls.push(["move", id, s]),
    removeMarker: (id) => void calls.push(["remove", id]),
    addMeasure: async (kind, ch, a, b, kinds) => (calls.push(["measure", kind, ch, a, b, kinds ?? []]), 1),
    showAnnotations: (on) => void calls.push(["show", on]),
    measures: () => measures,
    moveMeasure: (id, a, b, ch) => void calls.push(["moveMeasure", id, a, b, ch]),
    removeMeasure: (id) => void calls.push(["removeMeasure", id]),
    transitionNear: (_ch, s, dir) => (dir > 0 ? (transitions.find((t) => t >= s) ?? null) : (transitions.filter((t) => t <= s).at(-1) ?? null)),
  };
  let now = 0;
  const pending: { f: () => void; at: number }[] = [];
  const timers: Timers = {
    now: () => now,
    set: (f, ms) => pending.push({ f, at: now + ms }),
    clear: () => pending.splice(0),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const p of pending.splice(0).filter((p) => p.at <= now)) p.f();
  };
  return { p: new Placement(host, timers), calls, advance };
}

const tick = () => new Promise((r) => setTimeout(r, 0));
const T = { id: 0, label: "T", sample: 0, trigger: true };

describe("marker placement", () => {
  test("a new marker is created at the click, shows annotations, and is named after the largest id", async () => {
    const { p, calls } = setup();
    p.startAddMarker();
    expect(p.click(120.4, 50, 0, 1, 0)).toBe(true);
    expect(calls).toEqual([
      ["show", true],
      ["add", 120],
    ]);
    expect(p.placingMarker()).toBeNull();
    expect(nextMarkerLabel([T, { id: 4, label: "M4", sample: 9, trigger: false }])).toBe("M5");
    expect(nextMarkerLabel([T])).toBe("M1");
  });

  test("a carried marker's moves are sent at most every 200 ms, the last one kept, and Escape puts it back", () => {
    const { p, calls, advance } = setup([T, { id: 3, label: "M3", sample: 100, trigger: false }]);
    expect(p.click(102, 102, 0, 1, 0)).toBe(true);
    p.hover(110);
    advance(50);
    p.hover(120);
    p.hover(130);
    expect(calls).toEqual([["move", 3, 110]]);
    advance(200);
    expect(calls).toEqual([
      ["move", 3, 110],
      ["move", 3, 130],
    ]);
    p.cancel();
    expect(calls.at(-1)).toEqual(["move", 3, 100]);
  });

  test("the marker being placed or carried is shown at the pointer: a new one with the next label, a carried one with its own", () => {
    const markers = [T, { id: 3, label: "M3", sample: 100, trigger: false }];
    const { p } = setup(markers);
    expect(carriedMarker(p, markers, 40)).toBeNull();
    p.startAddMarker();
    expect(carriedMarker(p, markers, 40)).toEqual({ id: null, sample: 40, label: "M4" });
    expect(carriedMarker(p, markers, null)).toBeNull();
    p.cancel();
    p.click(100, 100, 0, 1, 0);
    expect(carriedMarker(p, markers, 250)).toEqual({ id: 3, sample: 250, label: "M3" });
  });

  test("dropping a carried marker on the trigger marker puts it back; Delete removes a carried one", () => {
    const { p, calls } = setup([T, { id: 3, label: "M3", sample: 100, trigger: false }]);
    p.click(100, 100, 0, 1, 0);
    p.click(0, 0, 0, 1, 0);
    expect(calls.at(-1)).toEqual(["move", 3, 100]);
    p.click(100, 100, 0, 1, 0);
    p.delete();
    expect(calls.at(-1)).toEqual(["remove", 3]);
  });
});

describe("measure placement", () => {
  test("two clicks on one channel add a standard measure between a new and an existing marker", async () => {
    const { p, calls } = setup([{ id: 2, label: "M2", sample: 500, trigger: false }]);
    p.startAddMeasure();
    expect(p.click(100, 10, 0, 10, null)).toBe(true);
    expect(p.placingMeasure()?.phase).toBe("first");
    p.click(100, 10, 0, 10, 1);
    p.click(498, 49.8, 0, 10, 1);
    await tick();
    expect(calls).toEqual([
      ["show", true],
      ["add", 100],
      ["measure", "standard", 1, 10, 2, ["time_total", "freq_avg", "freq_min", "freq_max"]],
    ]);
  });

  test("both clicks on the same marker add nothing; a cancelled half-placed measure removes its new marker", async () => {
    const { p, calls } = setup([{ id: 2, label: "M2", sample: 500, trigger: false }]);
    p.startAddMeasure();
    p.click(500, 50, 0, 10, 0);
    p.click(501, 50.1, 0, 10, 0);
    await tick();
    expect(calls.filter((c) => c[0] === "measure")).toEqual([]);
    p.startAddMeasure({ kinds: ["edges"], timePrecision: 4, freqPrecision: 4 });
    p.click(50, 5, 0, 10, 0);
    p.cancel();
    await tick();
    expect(calls.at(-1)).toEqual(["remove", 10]);
  });
});

describe("moving a measure", () => {
  const M = (id: number, sample: number) => ({ id, label: `M${id}`, sample, trigger: false });
  const meas = (id: number, a: number, b: number, channel = 1) => measure({ id, channel, marker_a: a, marker_b: b });

  test("both markers keep their distance from the pointer, snap by the closer end, and stay at or above 0", () => {
    const markers = [T, M(1, 1000), M(2, 1500), M(3, 3000)];
    const { p, calls, advance } = setup(markers, [meas(7, 1, 2)], [2010]);
    const [m] = readMeasures([meas(7, 1, 2)]);
    expect(p.startMoveMeasure(m, 1200)).toBe(true);
    p.hover(1300, 1, 1); // 100 on: 1100 and 1600, nothing within 16 samples
    expect(calls.at(-1)).toEqual(["moveMeasure", 7, 1100, 1600, 1]);
    advance(250);
    p.hover(1700, 2, 1); // 1500 and 2000: the transition at 2010 is 10 away, so both shift by 10, on row 2
    advance(250);
    expect(calls.at(-1)).toEqual(["moveMeasure", 7, 1510, 2010, 2]);
    p.hover(2700, 1, 1); // 2500 and 3000 sits on marker 3: no shift
    advance(250);
    expect(calls.at(-1)).toEqual(["moveMeasure", 7, 2500, 3000, 1]);
    p.hover(0, 1, 1); // -200 and 300: kept at 0
    advance(250);
    expect(calls.at(-1)).toEqual(["moveMeasure", 7, 0, 500, 1]);
    p.click(500, 500, 0, 1, 1);
    expect(calls.at(-1)).toEqual(["moveMeasure", 7, 300, 800, 1]);
    expect(p.movingMeasure()).toBeNull();
  });

  test("Escape puts markers and channel back; Delete removes the measure and its markers no other measure uses", () => {
    const markers = [T, M(1, 1000), M(2, 1500), M(3, 3000)];
    const measures = [meas(7, 1, 2), meas(8, 2, 3)];
    const { p, calls } = setup(markers, measures);
    const [m7] = readMeasures(measures);
    p.startMoveMeasure(m7, 1000);
    p.hover(1400, 4, 1);
    p.cancel();
    expect(calls.at(-1)).toEqual(["moveMeasure", 7, 1000, 1500, 1]);
    p.startMoveMeasure(m7, 1000);
    p.delete();
    expect(calls.slice(-2)).toEqual([
      ["removeMeasure", 7],
      ["remove", 1],
    ]);
  });

  test("a measure on the trigger marker cannot be moved, and the menu finds the marker or measure under the pointer", () => {
    const markers = [T, M(1, 1000), M(2, 1500)];
    const { p } = setup(markers);
    const [onTrigger, plain] = readMeasures([meas(5, 0, 1), meas(6, 1, 2)]);
    expect(p.startMoveMeasure(onTrigger, 10)).toBe(false);
    expect(p.movingMeasure()).toBeNull();
    const t = (sample: number, channel: number | null) => menuTargets(markers, [onTrigger, plain], { sample, x: sample / 10, channel }, 0, 10);
    expect(t(1002, 1).marker?.id).toBe(1);
    expect(t(1200, 1).measure?.id).toBe(6);
    expect(t(1200, 2).measure).toBeNull();
    expect(t(5, 1).marker).toBeNull(); // the trigger marker is never offered
    // Where both measures meet (at marker 1), the one whose lane holds the pointer wins; outside the lanes the first.
    const both = (inLane: number | null) => menuTargets(markers, [onTrigger, plain], { sample: 1000, x: 100, channel: 1 }, 0, 10, inLane).measure?.id;
    expect([both(null), both(6), both(5), both(99)]).toEqual([5, 6, 5, 5]);
  });
});

describe("the pending measure", () => {
  const M = (id: number, sample: number) => ({ id, label: "M" + id, sample, trigger: false });
  const vp = { first: 0, spp: 1 };

  test("while the second point is wanted: from the first point to the hover sample or the marker under the pointer, on the pointer's row", async () => {
    const markers = [T, M(1, 100), M(2, 900)];
    const { p } = setup(markers);
    const recs = () => markers;
    p.startAddMeasure();
    expect(pendingMeasure(p, recs(), [], { sample: 500, x: 500, channel: 2 }, vp.first, vp.spp, 1e6)).toBeNull();
    p.click(100, 100, 0, 1, 2); // on M1, row 2
    const at = (sample: number | null, x: number | null, channel: number | null) =>
      pendingMeasure(p, recs(), [], { sample, x, channel }, vp.first, vp.spp, 1e6);
    const free = at(600.4, 600, 3)!;
    expect([free.a, free.b, free.measure.channel, free.preview]).toEqual([100, 600, 3, true]);
    expect(free.measure.results).toEqual([{ kind: "time_total", value: 500 / 1e6 }]);
    expect(free.kinds).toEqual(STANDARD_KINDS);
    // Near M2 it runs to M2; off channel rows it stays on the first click's row.
    const snapped = at(897, 897, null)!;
    expect([snapped.b, snapped.measure.channel]).toEqual([900, 2]);
    expect(at(null, null, 2)).toBeNull();
    // The next marker's label follows the pointer, but not over a marker.
    expect(carriedMarker(p, recs(), 600, { x: 600, first: 0, spp: 1 })).toEqual({ id: null, sample: 600, label: "M3" });
    expect(carriedMarker(p, recs(), 897, { x: 897, first: 0, spp: 1 })).toBeNull();
    p.cancel();
    expect(at(600, 600, 3)).toBeNull();
  });

  test("a custom measure's preview is sized for its kinds", () => {
    const { p } = setup([T]);
    p.startAddMeasure({ kinds: ["time_high", "time_low", "edges"], timePrecision: 3, freqPrecision: 3 });
    p.click(10, 10, 0, 1, 1);
    expect(pendingMeasure(p, [T], [], { sample: 50, x: 50, channel: 1 }, 0, 1, 0)!.kinds).toEqual(["time_high", "time_low", "edges"]);
  });

  test("a moved measure is drawn where it goes, on the row under the pointer, calculating", () => {
    const markers = [T, M(1, 1000), M(2, 1500)];
    const measures = [measure({ id: 7, channel: 1, marker_a: 1, marker_b: 2, kinds: ["time_total"], results: [{ kind: "time_total", value: 5e-4 }] })];
    const { p } = setup(markers, measures);
    const [m] = readMeasures(measures);
    p.startMoveMeasure(m, 1200);
    p.hover(1300, 2, 1);
    const pend = pendingMeasure(p, markers, readMeasures(measures), { sample: 1300, x: 1300, channel: 2 }, 0, 1, 1e6)!;
    expect([pend.a, pend.b, pend.measure.id, pend.measure.channel, pend.measure.computing, pend.preview, pend.kinds]).toEqual([
      1100,
      1600,
      7,
      2,
      true,
      false,
      ["time_total"],
    ]);
  });
});

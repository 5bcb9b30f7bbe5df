import { describe, expect, test } from "vitest";
import { Placement, carriedMarker, nextMarkerLabel, type AnnotateHost, type Timers } from "./placement";

function setup(markers: unknown[] = []) {
  const calls: unknown[][] = [];
  let next = 10;
  const host: AnnotateHost = {
    markers: () => markers,
    addMarker: async (s) => (calls.push(["add", s]), next++),
    moveMarker: (id, s) => void calls.push(["move", id, s]),
    removeMarker: (id) => void calls.push(["remove", id]),
    addMeasure: async (kind, ch, a, b, kinds) => (calls.push(["measure", kind, ch, a, b, kinds ?? []]), 1),
    showAnnotations: (on) => void calls.push(["show", on]),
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
    expect(calls).toEqual([["show", true], ["add", 120]]);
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
    expect(calls).toEqual([["move", 3, 110], ["move", 3, 130]]);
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
    expect(calls).toEqual([["show", true], ["add", 100], ["measure", "standard", 1, 10, 2, ["time_total", "freq_avg", "freq_min", "freq_max"]]]);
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

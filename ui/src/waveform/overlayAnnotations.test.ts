// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { markerAt, markerFlagText, measureGroups, measureValueText, readMarkers, readMeasures } from "../viewmodel/annotationRecords";
import type { MeasureInfo } from "../protocol/wire.gen";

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

import { ItemPoints, paintItems } from "./itemPainter";
import { paintMeasures } from "./measurePainter";
import type { AnnotationFrame } from "./overlayAnnotations";
import type { Item } from "../stores/itemsCache";
import { formatSampleCount, formatSeconds12 } from "../format/quantity";

describe("overlay annotations", () => {
  it("reads the annotations message's measures, a value the server could not give as 0", () => {
    const measures = readMeasures([
      measure({
        id: 1,
        channel: 2,
        marker_a: 3,
        marker_b: 4,
        time_precision: 6,
        freq_precision: 5,
        results: [
          { kind: "time_total", value: 1e-3 },
          { kind: "edges", value: null },
        ],
      }),
      measure({ id: 2, channel: 0, generator: true, marker_a: 0, marker_b: 1 }),
    ]);
    expect(measures).toHaveLength(2);
    expect(measures[0]).toMatchObject({ markerA: 3, markerB: 4, timePrecision: 6, freqPrecision: 5 });
    expect(measures[0].results).toEqual([
      { kind: "time_total", value: 1e-3 },
      { kind: "edges", value: 0 },
    ]);
    // A generation row's measure is kept, under that row's channel key.
    expect(measures[1].channel).toBe(32768);
  });

  it("hits the first marker less than 5 pixels away", () => {
    const ms = readMarkers([
      { id: 1, label: "a", sample: 100, trigger: false },
      { id: 2, label: "b", sample: 102, trigger: false },
      { id: 3, label: "c", sample: 300, trigger: false },
    ]);
    const vp = { first: 0, spp: 1 };
    expect(markerAt(ms, 103, vp)?.id).toBe(1);
    expect(markerAt(ms, 105, vp)?.id).toBe(2);
    expect(markerAt(ms, 107, vp)).toBeNull();
    expect(markerAt(ms, 296, { first: 0, spp: 1 })?.id).toBe(3);
  });

  it("pairs the known kinds on one line, in the order of the results", () => {
    const r = (kind: string) => ({ kind, value: 1 });
    const g = measureGroups([r("time_low"), r("edges"), r("time_high"), r("freq_max"), r("falling_edges"), r("rising_edges")]);
    expect(g.map((line) => line.map((x) => x.kind))).toEqual([["time_high", "time_low"], ["edges"], ["freq_max"], ["rising_edges", "falling_edges"]]);
  });

  it("writes measure values by kind", () => {
    const m = { timePrecision: 4, freqPrecision: 4 };
    expect(measureValueText({ kind: "duty_avg", value: 0.4567 }, m, false, 1e6)).toBe("45.7 %");
    expect(measureValueText({ kind: "rising_edges", value: 12 }, m, false, 1e6)).toBe("12");
    expect(measureValueText({ kind: "freq_avg", value: 1000 }, m, true, 1e6)).toBe("-");
    expect(measureValueText({ kind: "time_high", value: 2e-6 }, m, true, 1e6)).toBe("2 Sa");
    expect(measureValueText({ kind: "time_high", value: 2e-6 }, m, false, 1e6)).toBe("2 µs");
  });

  it.each([
    // kind, server value, rate, samples between the markers, text in state mode
    ["time_total", 2e-6, 1e6, 2, "2 Sa"],
    ["time_total", 0, 0, 1500, formatSampleCount(1500)],
    ["time_total", 0, 0, -40, "40 Sa"],
    ["time_high", 0, 0, 1500, "-"],
    ["time_high", 3e-6, 1e6, 1500, "3 Sa"],
  ])("in state mode %s of %d at rate %d over %d samples reads %s", (kind, value, rate, span, want) => {
    expect(measureValueText({ kind, value }, { timePrecision: 4, freqPrecision: 4 }, true, rate, span)).toBe(want);
  });

  it("unfolds a marker's flag with its position", () => {
    const m = { id: 1, label: "M1", sample: 1500, trigger: false };
    expect(markerFlagText(m, false, false, 1e6)).toBe("M1");
    expect(markerFlagText(m, true, true, 1e6)).toBe("M1  " + formatSampleCount(1500));
    expect(markerFlagText(m, true, false, 1e6)).toBe("M1  " + formatSeconds12(0.0015));
  });

  it("paints item boxes, skipping narrow ones, with the first text that fits", () => {
    const texts: string[] = [];
    const boxes: number[][] = [];
    const ctx = new Proxy({} as Record<string, unknown>, {
      get(t, k) {
        if (k === "measureText") return (s: string) => ({ width: s.length * 7 });
        if (k === "fillText") return (s: string) => texts.push(s);
        if (k === "fillRect") return (...a: number[]) => boxes.push(a);
        if (k in t) return t[k as string];
        return () => {};
      },
      set(t, k, v) {
        t[k as string] = v;
        return true;
      },
    }) as unknown as CanvasRenderingContext2D;
    const items: Item[] = [
      { channel: 0, start: 10, end: 61, content: ["Address 0x50 write", "0x50 W", "W"], emphasis: 0, instanceId: 1 },
      { channel: 0, start: 70, end: 71, content: ["tiny"], emphasis: 0, instanceId: 1 },
      { channel: 0, start: 100, end: 110, content: ["ACK"], emphasis: 3, instanceId: 1 },
    ];
    const f: AnnotationFrame = {
      width: 400,
      plotTop: 34,
      plotBottom: 300,
      vp: { first: 0, spp: 1 },
      sampleRate: 1e6,
      stateMode: false,
      rows: [{ channel: 0, top: 40, sigH: 36 }],
      items: () => items,
      markers: [],
      measures: [],
      hoveredMarkerId: null,
      selectedMarkerId: null,
      selectedMeasureId: null,
      now: 0,
    };
    paintItems(ctx, f);
    expect(boxes.map((b) => b[0])).toEqual([10, 100]);
    expect(boxes[0][3]).toBe(20); // min(20, 36 - 12)
    expect(texts).toEqual(["0x50 W"]); // 10 px of "ACK" box: no text under 12 px
  });

  it("asks an item's points once and remembers at most 512, keeping the newest", async () => {
    let asked = 0;
    let arrived = 0;
    const pts = new ItemPoints(
      async () => {
        asked++;
        return [{ sample: 5, shape: 2 }];
      },
      () => arrived++,
    );
    const item = (start: number): Item => ({ channel: 0, start, end: start + 1, content: [], emphasis: 0, instanceId: 1 });
    expect(pts.get(item(0))).toBeUndefined();
    expect(pts.get(item(0))).toBeUndefined();
    await Promise.resolve();
    await Promise.resolve();
    expect(asked).toBe(1);
    expect(arrived).toBe(1);
    expect(pts.get(item(0))).toEqual([{ sample: 5, shape: 2 }]);
    for (let i = 1; i <= 512; i++) pts.get(item(i));
    await new Promise((r) => setTimeout(r, 0));
    expect(pts.size).toBe(256);
    expect(pts.get(item(512))).toEqual([{ sample: 5, shape: 2 }]);
  });

  it("shows the hovered item's points instead of its text", () => {
    const texts: string[] = [];
    const arcs: number[][] = [];
    const ctx = new Proxy({} as Record<string, unknown>, {
      get(t, k) {
        if (k === "measureText") return (s: string) => ({ width: s.length * 7 });
        if (k === "fillText") return (s: string) => texts.push(s);
        if (k === "arc") return (...a: number[]) => arcs.push(a);
        if (k in t) return t[k as string];
        return () => {};
      },
      set(t, k, v) {
        t[k as string] = v;
        return true;
      },
    }) as unknown as CanvasRenderingContext2D;
    const items: Item[] = [{ channel: 0, start: 10, end: 100, content: ["Byte 0x41"], emphasis: 0, instanceId: 1 }];
    const f: AnnotationFrame = {
      width: 400,
      plotTop: 34,
      plotBottom: 300,
      vp: { first: 0, spp: 1 },
      sampleRate: 1e6,
      stateMode: false,
      rows: [{ channel: 0, top: 40, sigH: 36 }],
      items: () => items,
      markers: [],
      measures: [],
      hoveredMarkerId: null,
      selectedMarkerId: null,
      selectedMeasureId: null,
      now: 0,
      pointer: { x: 50, y: 58 },
      pointsOf: () => [
        { sample: 20, shape: 0 },
        { sample: 30, shape: 1 },
        { sample: 40, shape: 2 },
        { sample: 50, shape: 4 },
      ],
    };
    paintItems(ctx, f);
    expect(texts).toEqual(["0", "1", "×"]);
    expect(arcs.map((a) => a[0])).toEqual([40]);
    // Outside the box's height the text shows again.
    texts.length = 0;
    paintItems(ctx, { ...f, pointer: { x: 50, y: 75 } });
    expect(texts).toEqual(["Byte 0x41"]);
  });

  it("draws the pending measure dashed in its lane and the moved one instead of the server's copy", () => {
    const rects: { r: number[]; dash: number[] }[] = [];
    const texts: string[] = [];
    let dash: number[] = [];
    const ctx = new Proxy({} as Record<string, unknown>, {
      get(t, k) {
        if (k === "measureText") return (s: string) => ({ width: s.length * 6 });
        if (k === "fillText") return (s: string) => texts.push(s);
        if (k === "setLineDash") return (d: number[]) => (dash = d);
        if (k === "strokeRect") return (...r: number[]) => rects.push({ r, dash });
        if (k in t) return t[k as string];
        return () => {};
      },
      set(t, k, v) {
        t[k as string] = v;
        return true;
      },
    }) as unknown as CanvasRenderingContext2D;
    const markers = readMarkers([
      { id: 1, label: "M1", sample: 100, trigger: false },
      { id: 2, label: "M2", sample: 300, trigger: false },
    ]);
    const measures = readMeasures([measure({ id: 7, channel: 0, marker_a: 1, marker_b: 2, results: [{ kind: "time_total", value: 2e-4 }] })]);
    const base: AnnotationFrame = {
      width: 800,
      plotTop: 34,
      plotBottom: 400,
      vp: { first: 0, spp: 1 },
      sampleRate: 1e6,
      stateMode: false,
      // The row has 60 pixels of lanes below its 40-pixel band.
      rows: [{ channel: 0, top: 40, sigH: 40, h: 100 }],
      items: () => [],
      markers,
      measures,
      hoveredMarkerId: null,
      selectedMarkerId: null,
      selectedMeasureId: null,
      now: 0,
    };
    const preview = { ...measures[0], id: -1, results: [{ kind: "time_total", value: 1.5e-4 }] };
    paintMeasures(ctx, { ...base, pending: { measure: preview, a: 150, b: 0, kinds: ["time_total"], preview: true } });
    // The preview starts first: it takes the first lane (3 below the band), dashed 5 on 4 off; the measure the next.
    expect(rects.map((x) => [x.r[0], x.r[1], x.dash])).toEqual([
      [100.5, 107.5, []],
      [0.5, 83.5, [5, 4]],
    ]);
    expect(texts).toContain("150 µs");
    // Moved to 500..700: only the moved copy is drawn, calculating.
    rects.length = 0;
    texts.length = 0;
    paintMeasures(ctx, { ...base, pending: { measure: { ...measures[0], computing: true }, a: 500, b: 700, kinds: ["time_total"], preview: false } });
    expect(rects.map((x) => [x.r[0], x.dash])).toEqual([[500.5, []]]);
    expect(texts[0]).toMatch(/^Calculating/);
  });
});

import { describe, expect, test } from "vitest";
import { SearchQueue, byteColours, charText, hexRow, matchScroll, searchPattern } from "./hexModel";
import { ALL_SCRIPTS, APPLICATION, lineLevel, lineShown, lineSource, logHits, sourceOptions, wrapHit } from "./logModel";
import { kindsOf, togglesOf } from "./measureKinds";
import { measureRows, measureShown, readMeasureList } from "./measureRows";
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

describe("hex view", () => {
  test.each([
    ["0xA5, 0x3c 7", true, [0xa5, 0x3c]],
    ["A5", false, [0x41, 0x35]],
    ["", true, []],
    ["zz", true, []],
    ["é", false, [0xc3, 0xa9]],
  ])("the pattern of %j (hex %s)", (text, hex, want) => {
    expect(searchPattern(text, hex)).toEqual(want);
  });

  test("a last row of a count not a multiple of 16 ends in empty cells; bytes not held are ghosts", () => {
    const held = (i: number) => (i === 16 ? { index: 16, byte: 0x7f, channel: 0, start: 0, end: 1 } : undefined);
    const row = hexRow(1, 20, held, () => false);
    expect(row.cells.map((c) => c.kind)).toEqual(["byte", "ghost", "ghost", "ghost", ...Array(12).fill("empty")]);
    expect([charText(0x7f), charText(0x80), charText(0x41)]).toEqual(["·", "·", "A"]);
  });

  test("channel colours keep the hue and cap the saturation", () => {
    expect(byteColours("#ff0000")).toEqual({ bg: "hsl(0, 55%, 20%)", fg: "hsl(0, 70%, 80%)", bgVis: "hsl(0, 55%, 33%)", fgVis: "hsl(0, 75%, 92%)" });
    expect(byteColours("red")).toBeNull();
  });

  test("a match already in view does not scroll; one outside is brought near the middle", () => {
    expect(matchScroll(16 * 3, 0, 220)).toBeNull();
    expect(matchScroll(16 * 100, 0, 220)).toBe(100 * 22 - (110 - 22));
  });

  test("searches run one after another, and one that fails does not block the next", async () => {
    const q = new SearchQueue();
    const order: string[] = [];
    let release!: () => void;
    q.push(() => new Promise<void>((r) => (release = () => (order.push("a"), r()))));
    q.push(async () => {
      throw new Error("error reply");
    });
    q.push(async () => void order.push("c"));
    await Promise.resolve();
    expect(order).toEqual([]);
    release();
    await new Promise((r) => setTimeout(r, 0));
    expect(order).toEqual(["a", "c"]);
    expect(q.idle).toBe(true);
  });
});

describe("log view", () => {
  const lines = [
    "[info] Connected to server",
    "[12:00:01] decoder [UART] [warn] framing error",
    "[error] decoder [UART] is the subject here, not the source",
    "pattern generator [Gen] [info] started",
    "[pattern] step 1",
  ];
  test("sources and levels are read from the start and anywhere", () => {
    expect(lines.map(lineSource)).toEqual([null, "decoder [UART]", null, "pattern generator [Gen]", "pattern"]);
    expect(lines.map(lineLevel)).toEqual(["info", "warn", "error", "info", null]);
    expect(sourceOptions(lines)).toEqual([APPLICATION, ALL_SCRIPTS, "decoder [UART]", "pattern generator [Gen]", "pattern"]);
  });
  test.each([
    [[], ["error"], [2]],
    [[APPLICATION, "decoder [UART]"], [], [0, 1, 2]],
    [[ALL_SCRIPTS], ["info"], [3]],
    [["gone"], [], []],
  ])("sources %j and levels %j show %j", (sources, levels, want) => {
    expect(lines.flatMap((l, i) => (lineShown(l, sources, levels) ? [i] : []))).toEqual(want);
  });
  test("hits are case-insensitive and stepping wraps", () => {
    expect(logHits(lines, "UART")).toEqual([1, 2]);
    expect(logHits(lines, "")).toEqual([]);
    expect(wrapHit(1, 1, 2)).toBe(0);
    expect(wrapHit(0, -1, 2)).toBe(1);
  });
});

describe("measures", () => {
  test.each([
    [{ rising: true, falling: true }, ["edges", "rising_edges", "falling_edges"]],
    [{ hilo: true }, []],
    [{ total: true, hilo: true, fminmax: true }, ["time_total", "time_high", "time_low"]],
  ])("toggles %j give %j", (on, want) => {
    expect(kindsOf({ ...togglesOf([]), ...on })).toEqual(want);
  });

  test("the custom preset turns on total time and both frequency toggles", () => {
    const t = togglesOf(["time_total", "freq_avg", "freq_min", "freq_max"]);
    expect(
      Object.entries(t)
        .filter(([, v]) => v)
        .map(([k]) => k),
    ).toEqual(["total", "favg", "fminmax"]);
  });

  const markers = [
    { id: 1, label: "M1", sample: 500, trigger: false },
    { id: 2, label: "M2", sample: 100, trigger: false },
  ];
  const list = readMeasureList([
    measure({ id: 7, channel: 32769, marker_a: 1, marker_b: 2, results: [{ kind: "freq_avg", value: 1500 }] }),
    measure({ id: 8, channel: 0, marker_a: 1, marker_b: 9 }),
  ]);
  test("a measure with a missing marker is not listed, and reversed markers list the later one as the end", () => {
    const rows = measureRows(list, markers);
    expect(rows.map((r) => [r.m.id, r.start.label, r.end.label])).toEqual([[7, "M2", "M1"]]);
  });
  test("the content filter matches the result text, and channels drop the generator flag", () => {
    const [r] = measureRows(list, markers);
    expect(measureShown(r, null, null, [1], "freq", false, 1e6)).toBe(true);
    expect(measureShown(r, null, null, [0], "", false, 1e6)).toBe(false);
    expect(measureShown(r, null, null, [], "1.5 khz", false, 1e6)).toBe(true);
    expect(measureShown(r, 501, null, [], "", false, 1e6)).toBe(false);
    expect(measureShown(r, null, 99, [], "", false, 1e6)).toBe(false);
  });
});

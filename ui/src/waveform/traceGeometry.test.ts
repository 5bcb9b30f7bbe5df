import { describe, expect, it } from "vitest";
import { RectList, VERTEX_FLOATS, buildTraceRects, laneShade, paintOrder, type Rgb, type TraceColours, type TraceRows, type TraceView } from "./traceGeometry";

const COLOURS: TraceColours = {
  void: [0.02, 0.03, 0.04],
  row: [0.06, 0.07, 0.08],
  rowAlt: [0.02, 0.02, 0.04],
  warn: [0.84, 0.6, 0.24],
  sep: [0.04, 0.05, 0.06],
};

// The per-pixel rule the rectangles must reproduce: what each screen pixel shows.
function referencePixel(x: number, yScreen: number, rows: TraceRows, v: TraceView): Rgb {
  const y = yScreen + v.yOffset;
  const lay = (i: number) => rows.layout.subarray(i * 4, i * 4 + 4);
  const holds = (i: number) => y >= lay(i)[0] && y < lay(i)[0] + lay(i)[2];
  let row = -1;
  // Pinned rows first unless a pinned row is carried, then the carried rows, then all in order.
  if (rows.liftFrom >= rows.pinnedCount) for (let i = 0; i < Math.min(rows.pinnedCount, rows.rows); i++) if (row < 0 && holds(i)) row = i;
  for (let i = rows.liftFrom; i < Math.min(rows.rows, rows.liftFrom + rows.liftCount); i++) if (row < 0 && holds(i)) row = i;
  for (let i = 0; i < rows.rows; i++) if (row < 0 && holds(i)) row = i;
  const pinnedH = rows.pinnedH ?? (rows.pinnedCount > 0 ? lay(rows.pinnedCount - 1)[0] + lay(rows.pinnedCount - 1)[2] - v.yOffset : 0);
  if (row < 0 || y < 0) return COLOURS.void;
  if (row >= rows.pinnedCount && y < v.yOffset + pinnedH) return COLOURS.void;
  const [top, sigH, totalH, tr] = lay(row);
  const tileRow = Math.round(tr);
  let bg: Rgb = row % 2 === 0 ? COLOURS.row : COLOURS.rowAlt;
  const rel = y - top;
  if (rel > totalH - v.dpr) return COLOURS.sep;
  if (rel >= sigH) bg = laneShade(bg, COLOURS.void);
  const fcol = v.colOff + (x / v.dpr) * v.colScale;
  if (!v.cells || tileRow < 0 || fcol < 0 || fcol >= v.cols || rel >= sigH) return bg;
  let c0: number, c1: number;
  if (v.colScale >= 1) {
    c0 = Math.min(Math.ceil(Math.max(fcol - v.colScale * 0.5, 0)), v.cols - 1);
    c1 = Math.max(Math.ceil(Math.min(fcol + v.colScale * 0.5, v.cols)) - 1, c0);
  } else c0 = c1 = Math.floor(fcol);
  const stride = Math.max(1, Math.floor((c1 - c0 + 1 + 8) / 8));
  let any = false,
    startLv = 0,
    endLv = 0,
    dense = false,
    replay = false,
    pos = -1,
    sum = 0;
  for (let k = 0; k < 8; k++) {
    const c = c0 + k * stride;
    if (c > c1) break;
    const i = (tileRow * v.cols + c) * 4;
    const f = v.cells[i];
    if ((f & 1) === 0) continue;
    if (!any) {
      startLv = (f >> 2) & 1;
      replay = ((f >> 4) & 1) === 1;
      any = true;
    }
    endLv = (f >> 3) & 1;
    if (f & 2) dense = true;
    if (pos < 0 && v.cells[i + 1] > 0) pos = c + v.cells[i + 2] / 255;
    sum += v.cells[i + 1];
  }
  if (!any) return bg;
  sum *= stride;
  const pad = sigH * 0.07 + v.dpr;
  const hiY = Math.floor(top + pad) + 0.5;
  const loY = Math.floor(top + sigH - pad) + 0.5;
  const yc = Math.floor(y) + 0.5;
  const lit = (lineY: number) => (yc - lineY >= -v.dpr * 0.5 && yc - lineY < v.dpr * 0.5 ? 1 : 0);
  let line = 0;
  let level = startLv;
  if (dense || sum >= 1.5) {
    if (yc >= hiY - v.dpr * 0.5 && yc < loY + v.dpr * 0.5) line = 1;
    level = endLv;
  } else if (sum < 0.5) line = lit(level ? hiY : loY);
  else {
    const ex = Math.ceil(((pos - v.colOff) / v.colScale) * v.dpr - 0.5) + 0.5;
    level = x < ex ? startLv : endLv;
    line = lit(level ? hiY : loY);
    const connector = v.colScale >= 1 || Math.floor(x) === Math.floor(ex);
    if (connector && startLv !== endLv && yc >= hiY - v.dpr * 0.5 && yc < loY + v.dpr * 0.5) line = 1;
  }
  const fill = v.filled && level && yc > hiY + v.dpr * 0.5 && yc < loY - v.dpr * 0.5 ? 0.16 : 0;
  const ink = Math.max(line, fill) * v.ink * (replay ? 0.22 : 1);
  const col = [0, 1, 2].map((k) => rows.colours[row * 4 + k] / 255);
  return bg.map((b, k) => b + (col[k] - b) * ink) as Rgb;
}

// The rectangles filled as the GPU would (plain rows only: no dashes, no stripes).
function rasterise(list: RectList, w: number, h: number): Float32Array {
  const img = new Float32Array(w * h * 3);
  for (let i = 0; i < w * h; i++) img.set(COLOURS.void, i * 3);
  for (let r = 0; r < list.count; r++) {
    const o = r * 6 * VERTEX_FLOATS;
    const d = list.data;
    const [x0, y0] = [d[o], d[o + 1]];
    const [x1, y1] = [d[o + 5 * VERTEX_FLOATS], d[o + 5 * VERTEX_FLOATS + 1]];
    const a = d[o + 5];
    for (let y = Math.max(0, Math.ceil(y0 - 0.5)); y < Math.min(h, Math.ceil(y1 - 0.5)); y++)
      for (let x = Math.max(0, Math.ceil(x0 - 0.5)); x < Math.min(w, Math.ceil(x1 - 0.5)); x++)
        for (let k = 0; k < 3; k++) img[(y * w + x) * 3 + k] = img[(y * w + x) * 3 + k] * (1 - a) + d[o + 2 + k] * a;
  }
  return img;
}

function rng(seed: number) {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}

function randomTile(cols: number, nch: number, seed: number): Uint8Array {
  const r = rng(seed);
  const cells = new Uint8Array(cols * nch * 4);
  for (let ch = 0; ch < nch; ch++) {
    let level = r() < 0.5 ? 1 : 0;
    const busy = r();
    for (let c = 0; c < cols; c++) {
      const i = (ch * cols + c) * 4;
      if (c > cols * 0.9) continue; // no data at the end
      const start = level;
      const n = r() < busy * 0.4 ? (r() < 0.15 ? 2 + Math.floor(r() * 5) : 1) : 0;
      if (n % 2 === 1) level ^= 1;
      const dense = n > 4 && r() < 0.5;
      cells[i] = 1 | (dense ? 2 : 0) | (start << 2) | (level << 3) | (r() < 0.05 ? 16 : 0);
      cells[i + 1] = n;
      cells[i + 2] = n ? Math.floor(r() * 256) : 0;
    }
  }
  return cells;
}

describe("trace rectangles", () => {
  const cases = [
    { name: "zoomed out, dpr 1", dpr: 1, colScale: 1.7, colOff: 3.2, yOffset: 0, filled: false, pinned: 0, unit: 36 },
    { name: "zoomed in, filled", dpr: 1, colScale: 0.13, colOff: 40.6, yOffset: 12, filled: true, pinned: 0, unit: 40 },
    { name: "dpr 2, fractional scroll", dpr: 2, colScale: 0.9, colOff: -20, yOffset: 17.5, filled: true, pinned: 0, unit: 36 },
    { name: "dpr 1.25, pinned rows", dpr: 1.25, colScale: 3.3, colOff: 0, yOffset: 33.75, filled: false, pinned: 2, unit: 37.3 },
    { name: "many columns per pixel", dpr: 1, colScale: 23, colOff: 0, yOffset: 0, filled: true, pinned: 1, unit: 36 },
    // A carried pinned row leaves a hole in the pinned band that nothing scrolled shows through.
    { name: "carried pinned row", dpr: 1, colScale: 1.2, colOff: 0, yOffset: 120, filled: false, pinned: 2, unit: 36, lift: { from: 0, count: 1, shift: 20 } },
    // A carried row from the scrolling area passes under the pinned band.
    {
      name: "carried row under the pinned band",
      dpr: 1.5,
      colScale: 0.7,
      colOff: 5,
      yOffset: 10,
      filled: false,
      pinned: 1,
      unit: 36,
      lift: { from: 2, count: 2, shift: -75 },
    },
  ];
  it.each(cases)("match the per-pixel rule: $name", (c) => {
    const cols = 600;
    const nch = 6;
    const W = 300;
    const H = 200;
    const cells = randomTile(cols, nch, 7 + c.colScale * 100);
    const layout = new Float32Array(nch * 4);
    const u = c.unit * c.dpr;
    const lift = ("lift" in c && c.lift) || { from: nch, count: 0, shift: 0 };
    const lifted = (i: number) => i >= lift.from && i < lift.from + lift.count;
    for (let i = 0; i < nch; i++) layout.set([i * u + (i < c.pinned ? c.yOffset : 0) + (lifted(i) ? lift.shift * c.dpr : 0), u, u, i === 4 ? -1 : i], i * 4);
    const colours = new Uint8Array(nch * 4);
    for (let i = 0; i < nch; i++) colours.set([40 * i, 255 - 30 * i, 120, 255], i * 4);
    const rows: TraceRows = { layout, colours, rows: nch, pinnedCount: c.pinned, pinnedH: c.pinned * u, liftFrom: lift.from, liftCount: lift.count };
    const view: TraceView = {
      width: W,
      height: H,
      dpr: c.dpr,
      yOffset: c.yOffset,
      cells,
      cols,
      colOff: c.colOff,
      colScale: c.colScale,
      filled: c.filled,
      ink: 1,
    };
    const list = new RectList();
    buildTraceRects(rows, view, COLOURS, list);
    const img = rasterise(list, W, H);
    let bad = 0;
    let first = "";
    for (let y = 0; y < H; y++)
      for (let x = 0; x < W; x++) {
        const want = referencePixel(x + 0.5, y + 0.5, rows, view);
        const got = img.subarray((y * W + x) * 3, (y * W + x) * 3 + 3);
        if (want.some((v, k) => Math.abs(v - got[k]) > 1 / 255)) {
          if (!bad) first = `(${x}, ${y}) want ${want.map((v) => v.toFixed(3))} got ${[...got].map((v) => v.toFixed(3))}`;
          bad++;
        }
      }
    expect(first).toBe("");
    expect(bad).toBe(0);
    // Runs merge: far fewer rectangles than row columns.
    expect(list.count).toBeLessThan(nch * W);
  });

  it("draws a dense stretch whose levels change column by column as one edge rectangle, as the pixels show it", () => {
    const W = 120;
    const cells = new Uint8Array(W * 4);
    for (let c = 0; c < W; c++) cells.set([1 | 2 | ((c & 1) << 2) | (((c + 1) & 1) << 3), 9, 128, 0], c * 4);
    for (const filled of [false, true]) {
      const rows: TraceRows = {
        layout: new Float32Array([0, 36, 36, 0]),
        colours: new Uint8Array([200, 80, 40, 255]),
        rows: 1,
        pinnedCount: 0,
        liftFrom: 1,
        liftCount: 0,
      };
      const view: TraceView = { width: W, height: 40, dpr: 1, yOffset: 0, cells, cols: W, colOff: 0, colScale: 1, filled, ink: 1 };
      const list = new RectList();
      buildTraceRects(rows, view, COLOURS, list);
      // The row's background, the edge block and the separator.
      expect(list.count).toBe(3);
      const img = rasterise(list, W, 40);
      for (let y = 0; y < 40; y++)
        for (let x = 0; x < W; x++) {
          const want = referencePixel(x + 0.5, y + 0.5, rows, view);
          const got = img.subarray((y * W + x) * 3, (y * W + x) * 3 + 3);
          expect(
            want.every((v, k) => Math.abs(v - got[k]) <= 1 / 255),
            `pixel ${x}, ${y}`,
          ).toBe(true);
        }
    }
  });

  it("shades a row's measure lanes between its colour and the void's in a light theme as in a dark one", () => {
    const hex = (h: string): Rgb => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255) as Rgb;
    const themes: { name: string; colours: TraceColours }[] = [
      { name: "dark", colours: { ...COLOURS, row: hex("#0f1115"), rowAlt: hex("#060609"), void: hex("#060709") } },
      { name: "light", colours: { ...COLOURS, row: hex("#fafbfd"), rowAlt: hex("#eff2f6"), void: hex("#e2e5ea") } },
    ];
    for (const { name, colours } of themes) {
      // Two rows, each with 30 px of lanes below a 40 px signal band, and no trace.
      const layout = new Float32Array([0, 40, 70, -1, 70, 40, 70, -1]);
      const rows: TraceRows = { layout, colours: new Uint8Array(8).fill(255), rows: 2, pinnedCount: 0, liftFrom: 2, liftCount: 0 };
      const view: TraceView = { width: 50, height: 140, dpr: 1, yOffset: 0, cells: null, cols: 0, colOff: 0, colScale: 1, filled: false, ink: 1 };
      const list = new RectList();
      buildTraceRects(rows, view, colours, list);
      const img = rasterise(list, 50, 140);
      for (const [y, bg] of [
        [55, colours.row],
        [125, colours.rowAlt],
      ] as const) {
        const got = [...img.subarray((y * 50 + 25) * 3, (y * 50 + 25) * 3 + 3)];
        for (let k = 0; k < 3; k++) {
          const [lo, hi] = [Math.min(bg[k], colours.void[k]), Math.max(bg[k], colours.void[k])];
          expect(got[k], `${name} theme, lane at y ${y}`).toBeGreaterThanOrEqual(lo - 1e-6);
          expect(got[k], `${name} theme, lane at y ${y}`).toBeLessThanOrEqual(hi + 1e-6);
        }
      }
    }
  });

  it("paints carried rows over the pinned band only when they come from it", () => {
    expect(paintOrder({ rows: 5, pinnedCount: 2, liftFrom: 3, liftCount: 1 })).toEqual([2, 4, 3, 0, 1]);
    expect(paintOrder({ rows: 5, pinnedCount: 2, liftFrom: 0, liftCount: 1 })).toEqual([2, 3, 4, 1, 0]);
    expect(paintOrder({ rows: 3, pinnedCount: 0, liftFrom: 3, liftCount: 0 })).toEqual([0, 1, 2]);
  });

  it("grows its vertex list and drops empty rectangles", () => {
    const l = new RectList();
    for (let i = 0; i < 3000; i++) l.push(i, 0, i + 1, 1, 1, 1, 1, 1, 0, 0);
    l.push(5, 5, 5, 9, 1, 1, 1, 1, 0, 0);
    l.push(5, 5, 6, 9, 1, 1, 1, 0, 0, 0);
    expect(l.count).toBe(3000);
    expect(l.data[2999 * 6 * VERTEX_FLOATS]).toBe(2999);
  });
});

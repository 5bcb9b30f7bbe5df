// What the parts of the waveform component share: the rows' layout, the
// header column's width, the pointer's place and the open menus. Built once
// per component; the parts read it and call `schedule` for a frame.
import { createMemo, createSignal } from "solid-js";
import { channelKeyOf, type WorkspaceView } from "../viewmodel/workspaceView";
import { RULER_H, STRIP_H } from "./overlayMetrics";
import { MINI_H } from "./miniview";
import { readMarkers, readMeasures } from "../viewmodel/annotationRecords";
import { measureBoxes } from "./measurePainter";
import { laneAreas } from "./measureLanes";
import { rowGeometry } from "./rowGeometry";
import { annotateOf } from "../annotate";
import { pendingMeasure } from "../annotate";
import { settings } from "../settings/settings";
import { rowLook } from "./rowLook";

/** Where a context menu opened: its place in the waveform, the row, and the plot's sample, x and y under the pointer. */
export type MenuPlace = { x: number; y: number; row: string | null; plot: boolean; sample: number | null; px: number; py: number };

const sameNumbers = (a: number[], b: number[]) => a.length === b.length && a.every((x, i) => x === b[i]);

export function keysOf(list: string[]): number[] {
  return list.flatMap((k) => {
    const ch = channelKeyOf(k);
    return ch === null ? [] : [ch];
  });
}

export function createWaveModel(v: WorkspaceView) {
  // By value: a tab shown again reports the size it had, which must change nothing.
  const [size, setSize] = createSignal({ w: 0, h: 0 }, { equals: (a, b) => a.w === b.w && a.h === b.h });
  const [glError, setGlError] = createSignal<string | null>(null);
  const [hoverX, setHoverX] = createSignal<number | null>(null);
  const [stripGrip, setStripGrip] = createSignal<"left" | "right" | null>(null);
  const [edgePointer, setEdgePointer] = createSignal<{ x: number; clientY: number } | null>(null);
  const [hiddenMenu, setHiddenMenu] = createSignal(false);
  const [zoomSel, setZoomSel] = createSignal<{ start: number | null } | null>(null);
  const [menu, setMenu] = createSignal<MenuPlace | null>(null);
  const [colorFor, setColorFor] = createSignal<string | null>(null);
  // The pointer's x over the plot, for the marker a measure's second point lands on.
  const [pointerX, setPointerX] = createSignal<number | null>(null);
  // Hiding rows from their chip holds the unit until the pointer moves on.
  const [frozenUnit, setFrozenUnit] = createSignal<{ u: number; x: number; y: number } | null>(null);
  // With annotations hidden only the trigger marker is drawn.
  const markers = createMemo(() => {
    const all = readMarkers(v.conn.annotations.annotations().markers);
    return v.showAnnotations[0]() ? all : all.filter((x) => x.trigger);
  });
  const measures = createMemo(() => (v.showAnnotations[0]() ? readMeasures(v.conn.annotations.annotations().measures) : []));
  const rows = createMemo(() => v.rows.displayedRows());
  const tracks = createMemo(() => v.rows.curveTracks());
  const stripH = () => (settings().miniview.get() ? MINI_H : STRIP_H);
  const plotH = () => Math.max(0, size().h - RULER_H - stripH());
  // The measure being placed or moved, in the "pending" lane of the row under the pointer.
  const pending = createMemo(() => {
    const vp = v.viewport.current[0]();
    const at = { sample: v.selection.hoverSample[0](), x: pointerX() ?? hoverX(), channel: v.selection.hoverChannel[0]() };
    return pendingMeasure(annotateOf(v), markers(), measures(), at, vp.first, vp.spp, v.conn.capture.sampleRate);
  });
  const channelRows = createMemo(() =>
    rows().flatMap((k) => {
      const ch = channelKeyOf(k);
      return ch === null ? [] : [{ channel: ch }];
    }),
  );
  const boxes = createMemo(() => measureBoxes({ markers: markers(), measures: measures(), pending: pending(), rows: channelRows() }));
  // Per row, the lane area below its band; compared by value so that a pointer move that keeps the lanes relays nothing.
  const laneHs = createMemo(
    () => {
      const areas = laneAreas(boxes().map((b) => b.lane));
      return rows().map((k) => areas.get(channelKeyOf(k) ?? NaN) ?? 0);
    },
    [] as number[],
    { equals: sameNumbers },
  );
  // Rows stack by weight (a channel weighs 1, a curve track its size), each with its lanes below its band.
  const geom = createMemo(() =>
    rowGeometry(
      rows().map((k) => v.rows.rowWeight(k, tracks())),
      laneHs(),
      plotH(),
      frozenUnit()?.u ?? null,
    ),
  );
  const pinnedCount = () => {
    const p = v.rows.pinnedRows[0]();
    let n = 0;
    while (n < rows().length && p.has(rows()[n])) n++;
    return n;
  };
  const contentH = () => geom().total;
  const maxScroll = () => Math.max(0, contentH() - plotH());

  const m = {
    v,
    /** The plot element and the two canvases, set when rendered. */
    el: { plot: null as unknown as HTMLDivElement, traces: null as unknown as HTMLCanvasElement, overlay: null as unknown as HTMLCanvasElement },
    size,
    setSize,
    glError,
    setGlError,
    hoverX,
    setHoverX,
    stripGrip,
    setStripGrip,
    edgePointer,
    setEdgePointer,
    hiddenMenu,
    setHiddenMenu,
    zoomSel,
    setZoomSel,
    menu,
    setMenu,
    colorFor,
    setColorFor,
    markers,
    measures,
    rows,
    tracks,
    geom,
    stripH,
    plotH,
    pinnedCount,
    contentH,
    maxScroll,
    /** The row under the pointer and where the pointer is, for hover marks; plain, they only feed frames. */
    hover: { row: null as string | null, pointer: null as { x: number; y: number } | null },
    /** Asks for a frame; `paint` false when only a landing tile asked. Set by the draw loop. */
    schedule: (_paint?: boolean) => {},
    /** Rows being dragged or landing are shown where the row motion has them. Set with the row drag. */
    topOf: (_key: string): number | undefined => undefined,
    unit: () => geom().u,
    rowTop: (i: number) => {
      const key = rows()[i];
      return (key === undefined ? undefined : m.topOf(key)) ?? geom().tops[i] ?? 0;
    },
    /** A row's whole height, its lanes included. */
    rowH: (i: number) => geom().hs[i] ?? geom().u,
    /** A row's signal band. */
    bandH: (i: number) => geom().bands[i] ?? geom().u,
    pending,
    boxes,
    setPointerX,
    frozenUnit,
    /** Holds the unit while a row is hidden from its chip at client (x, y). */
    freezeUnit: (x: number, y: number) => setFrozenUnit({ u: geom().u, x, y }),
    /** Lets the unit follow the plot again once the pointer moved more than 3 pixels. */
    pointerMoved: (x: number, y: number) => {
      const f = frozenUnit();
      if (f && Math.hypot(x - f.x, y - f.y) > 3) setFrozenUnit(null);
    },
    scrollBy: (dy: number) => v.scrollTop[1](Math.min(maxScroll(), Math.max(0, v.scrollTop[0]() + dy))),
    /** Bottom of the pinned band in the rows area, from the layout (not the row motion). */
    pinnedH: () => {
      const n = pinnedCount();
      return n ? geom().tops[n - 1] + geom().hs[n - 1] : 0;
    },
    /** A row's top in the rows area as shown: pinned rows stay, the others scroll. */
    headerTop: (i: number) => m.rowTop(i) - (i < pinnedCount() ? 0 : v.scrollTop[0]()),
    rowAt: (clientY: number): string | null => {
      const r = m.el.plot.getBoundingClientRect();
      const y = clientY - r.top - RULER_H + v.scrollTop[0]();
      if (clientY - r.top < RULER_H || clientY - r.top > r.height - stripH()) return null;
      const pinned = pinnedCount();
      // Pinned rows sit over the scrolled ones.
      for (let i = 0; i < pinned; i++) if (y - v.scrollTop[0]() >= m.rowTop(i) && y - v.scrollTop[0]() < m.rowTop(i) + m.rowH(i)) return rows()[i];
      for (let i = pinned; i < rows().length; i++) if (y >= m.rowTop(i) && y < m.rowTop(i) + m.rowH(i)) return rows()[i];
      return null;
    },
    openMenu: (e: MouseEvent, row: string | null, plotMenu: boolean) => {
      e.preventDefault();
      const host = (e.currentTarget as HTMLElement).closest(".waveform")!.getBoundingClientRect();
      const plot = m.el.plot.getBoundingClientRect();
      const px = e.clientX - plot.left;
      const py = e.clientY - plot.top;
      setMenu({ x: e.clientX - host.left, y: e.clientY - host.top, row, plot: plotMenu, sample: plotMenu ? v.selection.hoverSample[0]() : null, px, py });
    },
    look: null as unknown as ReturnType<typeof rowLook>,
  };
  m.look = rowLook(v, rows, tracks);
  return m;
}

export type WaveModel = ReturnType<typeof createWaveModel>;

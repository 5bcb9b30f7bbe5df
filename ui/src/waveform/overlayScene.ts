// What the overlay canvas shows in one frame: ruler, marks, labels, curves,
// decoded items, markers and measures, gathered from the model.
import { channelIndexOf, channelKeyOf, isCurveKey, isGenerationKey } from "../viewmodel/workspaceView";
import { RULER_H } from "./overlayMetrics";
import type { OverlayInput } from "./overlayPainter";
import { stripWindow } from "./stripPainter";
import { selectionAlpha, type GlowSpan } from "./overlayRowMarks";
import { markerAt } from "../viewmodel/annotationRecords";
import type { ItemPoints } from "./itemPainter";
import { miniWindow } from "./miniview";
import type { CurveLayer } from "./curveLayer";
import type { Tile } from "../session/tiles";
import type { WaveModel } from "./waveModel";
import { overlayToolOf } from "../annotate";
import { annotateOf } from "../annotate";
import { carriedMarker } from "../annotate";
import { viewOps } from "../views";
import { paintOverlayEdit } from "../annotate";

export type SceneParts = {
  curves: CurveLayer;
  points: ItemPoints;
  miniImage: () => HTMLCanvasElement | null;
  onGpu: Tile | null;
  lift: { from: number; count: number } | null;
};

// The selected item's glow (fading in and out) and the hex ranges at 0.95, on the rows of their channels.
function glowSpans(m: WaveModel, list: string[]): GlowSpan[] {
  const v = m.v;
  const geomOf = (channel: number) => {
    const i = list.indexOf("c" + channel);
    return i < 0 ? null : { top: RULER_H + m.headerTop(i), sigH: m.bandH(i) };
  };
  const out: GlowSpan[] = [];
  const sel = v.selection.selectedItem[0]();
  const item = sel ?? v.selection.lastSelectedItem;
  const alpha = selectionAlpha(performance.now() - v.selection.selectedItemAt, sel !== null);
  const row = item && geomOf(item.channel);
  if (item && row && alpha > 0) out.push({ row, start: item.start, end: item.end, alpha, channel: item.channel });
  for (const h of v.selection.hexSelection[0]()) {
    const r = geomOf(h.channel);
    if (r) out.push({ row: r, start: h.start, end: h.end, alpha: 0.95, channel: h.channel });
  }
  return out;
}

export function overlayScene(m: WaveModel, dpr: number, p: SceneParts): OverlayInput {
  const v = m.v;
  const { w, h } = m.size();
  const look = m.look;
  const list = m.rows();
  const headerW = look.headerW();
  const top = (i: number) => RULER_H + m.headerTop(i);
  const hoverX = m.hoverX();
  const markers = m.markers();
  const vp = v.viewport.current[0]();
  const pointerX = m.hover.pointer?.x ?? hoverX;
  return {
    width: w,
    height: h,
    dpr,
    vp: v.viewport.current[0](),
    sampleRate: v.conn.capture.sampleRate,
    total: v.capture.totalSamples(),
    hasData: v.capture.hasData(),
    hoverX,
    headerW,
    bottomH: m.stripH(),
    miniview: (() => {
      const img = p.miniImage();
      const sw = img && stripWindow({ width: w, vp: v.viewport.current[0](), total: v.capture.totalSamples(), hasData: v.capture.hasData(), headerW });
      if (!img || !sw) return null;
      const mw = miniWindow(sw.x0, sw.x1, m.contentH(), m.plotH(), v.scrollTop[0]());
      return { image: img, y: mw.y, h: mw.h, grip: m.stripGrip() };
    })(),
    stateMode: v.conn.capture.captureMode === "state",
    // Every displayed row; curve tracks carry no channel.
    rows: list.map((k, i) => ({ top: top(i), sigH: m.bandH(i), h: m.rowH(i), color: look.rowColour(k), channel: channelKeyOf(k) ?? -1 })),
    pinnedCount: m.pinnedCount(),
    lifted: p.lift ? Array.from({ length: p.lift.count }, (_, j) => p.lift!.from + j) : [],
    genRows: list.map(isGenerationKey),
    genEnd: v.conn.generation.generation().samples,
    pinnedBottom: m.pinnedCount() ? RULER_H + m.pinnedH() : null,
    outputsTop: (() => {
      const i = list.findIndex(isGenerationKey);
      return i < 0 ? null : RULER_H + m.geom().tops[i] - v.scrollTop[0]();
    })(),
    glow: glowSpans(m, list),
    rowLabels:
      headerW === 0
        ? list.map((k) => ({
            text: isCurveKey(k) ? (look.trackOf(k)?.name ?? "") : (look.channels().find((c) => c.index === channelIndexOf(k))?.ch_label ?? k),
            color: look.rowColour(k),
            generation: isGenerationKey(k),
            edited: !isGenerationKey(k) && v.conn.capture.editedChannels().includes(channelIndexOf(k) ?? -1),
          }))
        : null,
    curves: (c, keep) => {
      const curveRows = list.flatMap((k, i) => (isCurveKey(k) && keep(i) ? [{ key: k, top: top(i), sigH: m.bandH(i), color: look.rowColour(k) }] : []));
      if (curveRows.length && p.curves.paint(c, curveRows, w, v.viewport.current[0](), hoverX, m.hover.row)) m.schedule();
    },
    overlayEdit: (c, keep) => {
      const tool = overlayToolOf(v);
      tool.sync();
      const rows = list.flatMap((k, i) => {
        const key = channelKeyOf(k);
        if (key === null || !keep(i)) return [];
        return [{ key, top: top(i), sigH: m.bandH(i), color: look.rowColour(k), odd: i % 2 === 1, edges: tool.rowEdges(key), limit: tool.limit(key) }];
      });
      const strokes = tool.stroke ? [...tool.pending, tool.stroke] : tool.pending;
      const g = tool.grid();
      if (!tool.tool() && !rows.some((r) => r.edges) && strokes.length === 0) return;
      paintOverlayEdit(c, {
        rows,
        tool: tool.tool(),
        step: tool.step(),
        showGrid: g.show,
        strokes,
        vp: v.viewport.current[0](),
        width: w,
        top: RULER_H,
        bottom: h - m.stripH(),
        tile: p.onGpu,
      });
    },
    selected: v.selection.selectedRows[0]()
      .map((k) => list.indexOf(k))
      .filter((i) => i >= 0),
    tile: p.onGpu,
    zoomSelection: m.zoomSel() ? { start: m.zoomSel()!.start, hover: v.selection.hoverSample[0]() } : null,
    annotations: {
      rows: list.flatMap((k, i) => {
        const ch = channelKeyOf(k);
        return ch === null ? [] : [{ channel: ch, top: top(i), sigH: m.bandH(i), h: m.rowH(i) }];
      }),
      items: (ch, from, to, minLen) => v.conn.data.decoderItems(ch, from, to, minLen),
      markers,
      measures: m.measures(),
      hoveredMarkerId: hoverX !== null ? (markerAt(markers, hoverX, v.viewport.current[0]())?.id ?? null) : viewOps(v).hoverMarker(),
      selectedMarkerId: viewOps(v).selectedMarker(),
      selectedMeasureId: viewOps(v).selectedMeasure(),
      now: performance.now(),
      pointer: m.hover.pointer,
      pointsOf: (it) => p.points.get(it),
      carried: carriedMarker(annotateOf(v), markers, v.selection.hoverSample[0](), { x: pointerX, first: vp.first, spp: vp.spp }),
      // The same pending measure the row heights were laid out with.
      pending: m.pending(),
    },
  };
}

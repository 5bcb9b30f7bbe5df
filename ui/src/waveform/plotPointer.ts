// Pointer on the plot: a drag pans and scrolls, a short press is a click
// (the second click of a zoom selection), the strip scrolls and resizes the
// view window, the wheel zooms or scrolls as the settings say.
import { createMemo } from "solid-js";
import { channelKeyOf } from "../viewmodel/workspaceView";
import { RULER_H } from "./overlayMetrics";
import { stripHandleAt, stripWindow } from "./stripPainter";
import { miniWindow } from "./miniview";
import { edgeArrow } from "./edgeArrows";
import { settings } from "../settings/settings";
import type { WaveModel } from "./waveModel";
import { annotateOf } from "../annotate";
import { overlayToolOf, type RowHit } from "../annotate";
import { wheelAction, wheelModifier } from "../settings/wheelAction";

type Drag = { x: number; y: number; moved: number; id: number; mode: "pan" | "hscroll" | "hresize"; grab: number; anchor: number; grabY: number | null };

export function createPlotPointer(m: WaveModel, miniImage: () => HTMLCanvasElement | null) {
  const v = m.v;
  let drag: Drag | null = null;
  const plot = () => m.el.plot;
  const currentStrip = () =>
    stripWindow({ width: m.size().w, vp: v.viewport.current[0](), total: v.capture.totalSamples(), hasData: v.capture.hasData(), headerW: m.look.headerW() });
  // The view window's vertical extent in the miniview, when the rows are taller than the plot.
  const miniExtent = () => {
    const sw = currentStrip();
    if (!sw || !miniImage() || m.contentH() <= m.plotH()) return null;
    return miniWindow(sw.x0, sw.x1, m.contentH(), m.plotH(), v.scrollTop[0]());
  };
  /** Scrolls so that the miniview window's top lies at y (strip pixels) less the grab offset. */
  const miniScrollTo = (y: number, grabY: number) => {
    v.scrollTop[1](Math.min(m.maxScroll(), Math.max(0, ((y - grabY - 2) / 36) * m.contentH())));
  };

  /** The channel or generation row under a client y, with its signal band in plot pixels. */
  const rowHit = (clientY: number): RowHit | null => {
    const key = m.rowAt(clientY);
    const ch = key ? channelKeyOf(key) : null;
    const i = key ? m.rows().indexOf(key) : -1;
    return ch === null || i < 0 ? null : { key: ch, top: RULER_H + m.headerTop(i), sigH: m.bandH(i) };
  };
  let overlayGesture = false;

  function down(e: PointerEvent) {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    v.viewport.cancelViewAnimation();
    v.edges.dropEdgeStep();
    v.selection.clearSelection();
    plot().setPointerCapture(e.pointerId);
    const r = plot().getBoundingClientRect();
    const y = e.clientY - r.top;
    const x = e.clientX - r.left;
    const sw = currentStrip();
    const stripTop = r.height - m.stripH();
    if (y >= stripTop && sw) {
      const base = { x: e.clientX, y: e.clientY, moved: 0, id: e.pointerId, grabY: null };
      const handle = stripHandleAt(x, sw.x0, sw.x0 + Math.max(3, sw.x1 - sw.x0));
      const vp = v.viewport.current[0]();
      if (handle) {
        // The other edge stays where it is.
        const anchor = handle === "right" ? vp.first : vp.first + v.viewport.viewWidth * vp.spp;
        drag = { ...base, mode: "hresize", grab: 0, anchor };
        return;
      }
      const inside = x >= sw.x0 && x <= sw.x1;
      drag = { ...base, mode: "hscroll", grab: inside ? x - sw.x0 : (sw.x1 - sw.x0) / 2, anchor: 0 };
      const ext = miniExtent();
      if (ext && y - stripTop >= ext.y && y - stripTop <= ext.y + ext.h) drag.grabY = y - stripTop - ext.y;
      stripMove(x);
      return;
    }
    if (y > RULER_H && overlayToolOf(v).press(rowHit(e.clientY), x, y)) {
      overlayGesture = true;
      m.schedule();
      return;
    }
    drag = { x: e.clientX, y: e.clientY, moved: 0, id: e.pointerId, mode: "pan", grab: 0, anchor: 0, grabY: null };
  }

  function stripMove(x: number) {
    const sw = currentStrip();
    if (!sw || !drag) return;
    v.viewport.breakFollow();
    v.viewport.panTo(((x - drag.grab - sw.left) / sw.w) * v.capture.totalSamples(), v.viewport.viewWidth);
  }

  function move(e: PointerEvent) {
    const r = plot().getBoundingClientRect();
    if (overlayGesture) {
      overlayToolOf(v).drag(rowHit(e.clientY), e.clientX - r.left, e.clientY - r.top, e.ctrlKey);
      m.schedule();
    }
    m.setEdgePointer({ x: e.clientX - r.left, clientY: e.clientY });
    if (drag?.mode === "hscroll") {
      stripMove(e.clientX - r.left);
      if (drag.grabY !== null) miniScrollTo(e.clientY - r.top - (r.height - m.stripH()), drag.grabY);
      return;
    }
    if (drag?.mode === "hresize") {
      const sw = currentStrip();
      if (!sw) return;
      const total = v.capture.totalSamples();
      const at = Math.min(total, Math.max(0, ((e.clientX - r.left - sw.left) / sw.w) * total));
      v.viewport.breakFollow();
      v.viewport.resizeViewTo(drag.anchor, at, v.viewport.viewWidth);
      return;
    }
    if (!drag) {
      const sw = currentStrip();
      const y = e.clientY - r.top;
      const grip = sw && y >= r.height - m.stripH() ? stripHandleAt(e.clientX - r.left, sw.x0, sw.x0 + Math.max(3, sw.x1 - sw.x0)) : null;
      if (grip !== m.stripGrip()) m.setStripGrip(grip);
      const inStrip = y >= r.height - m.stripH();
      const row = inStrip || y <= RULER_H ? null : m.rowAt(e.clientY);
      const key = row ? channelKeyOf(row) : null;
      plot().style.cursor = grip
        ? "ew-resize"
        : inStrip
          ? "default"
          : (overlayToolOf(v).cursor(key, e.clientX - r.left) ??
            // A measure's points go on channel rows only.
            (annotateOf(v).placingMeasure() !== null && key === null ? "not-allowed" : ""));
    }
    if (drag) {
      const dx = e.clientX - drag.x;
      const dy = e.clientY - drag.y;
      drag.moved += Math.abs(dx) + Math.abs(dy);
      drag.x = e.clientX;
      drag.y = e.clientY;
      if (dx) {
        v.viewport.breakFollow();
        v.viewport.panBy(dx, v.viewport.viewWidth);
      }
      if (dy) m.scrollBy(-dy);
    }
    const x = e.clientX - r.left;
    const y = e.clientY - r.top;
    if (y > RULER_H && y < r.height - m.stripH()) {
      const key = m.rowAt(e.clientY);
      m.hover.row = key;
      m.hover.pointer = { x, y };
      m.setPointerX(x);
      v.selection.hoverAt(x, key ? channelKeyOf(key) : null, e.ctrlKey);
      const vp = v.viewport.current[0]();
      annotateOf(v).hover(v.selection.hoverSample[0](), key ? channelKeyOf(key) : null, vp.spp);
      m.setHoverX((v.selection.hoverSample[0]()! - vp.first) / vp.spp);
    } else {
      clearHover();
    }
    m.schedule();
  }

  function clearHover(): void {
    m.hover.row = null;
    m.hover.pointer = null;
    m.setPointerX(null);
    m.setHoverX(null);
    v.selection.clearHover();
  }

  function up(e: PointerEvent) {
    if (overlayGesture) {
      overlayGesture = false;
      overlayToolOf(v).release();
      m.schedule();
      return;
    }
    if (!drag) return;
    if (drag.mode === "hresize") {
      drag = null;
      v.viewport.settleView(v.viewport.viewWidth);
      return;
    }
    const wasClick = drag.mode === "pan" && drag.moved < 4;
    drag = null;
    const sel = m.zoomSel();
    if (wasClick && sel) {
      const r = plot().getBoundingClientRect();
      const vp = v.viewport.current[0]();
      const sample = vp.first + (e.clientX - r.left) * vp.spp;
      if (sel.start === null) m.setZoomSel({ start: sample });
      else {
        m.setZoomSel(null);
        v.viewport.zoomToRange(sel.start, sample, v.viewport.viewWidth);
      }
      m.schedule();
      return;
    }
    if (wasClick && v.capture.hasData()) {
      // Markers and measures are placed, picked up and dropped by clicks.
      const r = plot().getBoundingClientRect();
      const vp = v.viewport.current[0]();
      const x = e.clientX - r.left;
      const key = m.rowAt(e.clientY);
      const sample = v.selection.hoverSample[0]() ?? vp.first + x * vp.spp;
      if (annotateOf(v).click(sample, x, vp.first, vp.spp, key ? channelKeyOf(key) : null)) {
        m.schedule();
        return;
      }
    }
    v.viewport.settleView(v.viewport.viewWidth);
  }

  let wheelSettle: ReturnType<typeof setTimeout> | null = null;
  function wheel(e: WheelEvent) {
    e.preventDefault();
    const action = wheelAction(wheelModifier(e), settings().wheel.get());
    const r = plot().getBoundingClientRect();
    if (action === "hzoom") v.viewport.zoomAt(e.clientX - r.left, v.viewport.viewWidth, 1.0018 ** e.deltaY);
    else if (action === "vscroll") {
      if (m.contentH() > m.plotH()) m.scrollBy(e.deltaY || e.deltaX);
    } else if (action === "hscroll") {
      v.viewport.breakFollow();
      v.viewport.panBy(-(e.deltaX || e.deltaY), v.viewport.viewWidth);
      if (wheelSettle) clearTimeout(wheelSettle);
      wheelSettle = setTimeout(() => v.viewport.settleView(v.viewport.viewWidth), 140);
    }
  }

  function leave() {
    m.setEdgePointer(null);
    m.setStripGrip(null);
    clearHover();
    m.schedule();
  }

  // The edge arrow of the row under the pointer, shown again as transition answers arrive.
  const arrow = createMemo(() => {
    v.conn.data.transitionCounter();
    const p = m.edgePointer();
    const key = p ? m.rowAt(p.clientY) : null;
    const i = key ? m.rows().indexOf(key) : -1;
    return edgeArrow({
      pointer: p && { x: p.x, y: p.clientY - plot().getBoundingClientRect().top },
      width: m.size().w,
      rowsTop: RULER_H,
      rowsBottom: m.size().h - m.stripH(),
      row: key && i >= 0 ? { channel: channelKeyOf(key), top: RULER_H + m.headerTop(i), sigH: m.bandH(i) } : null,
      vp: v.viewport.current[0](),
      hasData: v.capture.hasData(),
      nextTransition: (ch, from, dir) => v.conn.data.nextTransition(ch, from, dir),
    });
  });

  return { down, move, up, wheel, leave, arrow };
}

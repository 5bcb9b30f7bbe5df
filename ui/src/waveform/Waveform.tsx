// The waveform of one workspace tab: channel headers, WebGL traces, overlay canvas, tools.
import { For, Show, createEffect, createMemo, createSignal, on, onCleanup, onMount, untrack } from "solid-js";
import { channelIndexOf, channelKeyOf, isCurveKey, isGenerationKey, type WorkspaceView } from "./workspaceView";
import { TileCache } from "./tileCache";
import { WaveRenderer } from "./renderer";
import { RULER_H, STRIP_H, paintOverlay, stripHandleAt, stripLeft, stripWindow } from "./overlayPainter";
import { selectionAlpha, type GlowSpan } from "./overlayRowMarks";
import { canvasMeasureText, compactHeaderWidth, draggedHeaderWidth, naturalHeaderWidth, shortLabelOf, toggledHeaderWidth } from "./headerColumn";
import { defaultElectricalWidth, electricalInfo, electricalSource, electricalWidth } from "./electricalInfo";
import { copyImage, renderImage, saveImage } from "./imageExport";
import { ARROW_SIZE, edgeArrow } from "./edgeArrows";
import { diffPairOf, longRowLabel, readPairs, shortRowLabel } from "./rowLabels";
import { markDataFrame } from "./tileStats";
import { MINI_H, miniWindow, miniviewPixels } from "./miniview";
import { drawingPalette, hexRgb, inkRgba, themeCounter } from "../theme/themes";
import { settings } from "../settings/settings";
import { registerAction, shortcutFor } from "../settings/shortcuts";
import { VacGrip, VacSlider } from "./CurveControls";
import { ColorDialog } from "./ColorDialog";
import { recordApply, recordTotal } from "./tileStats";
import type { Tile } from "../session/workspaceConnection";
import { formatTimePair } from "../format/quantity";
import { CaptureInfo } from "./CaptureInfo";
import { ItemPoints, markerAt, readMarkers, readMeasures } from "./overlayAnnotations";
import { CurveLayer, normalColour } from "./curveLayer";
import { useEscape } from "../app/useEscape";
import { RowDrag } from "./rowDragSession";

/** Registers a closer with the page's Escape stack while it is rendered. */
function EscapeCloser(props: { close: () => void }) {
  useEscape(() => props.close());
  return null;
}


function waitingText(v: WorkspaceView): string | null {
  const s = v.captureState[0]();
  const hasData = v.lastSample[0]() > 0;
  if (s === "sampling") return !hasData || v.collectingSamples[0]() ? "Triggered, collecting samples…" : null;
  const pf = v.pretrigFill[0]();
  if (s === "pretrigger" && pf) return "Pretrigger buffering " + formatTimePair(pf.elapsed, pf.total);
  if (s === "purging") return "Flushing previous capture…";
  if (s === "preparing") return "Preparing device…";
  if (s === "recovering") return "Recovering USB connection" + (v.stateDetail[0]() ? " " + v.stateDetail[0]() : "");
  if (s === "configuring") return "Configuring device…";
  if (s === "pretrigger") return "Pretrigger buffering";
  if (s === "waiting_trigger" && !hasData) return "Waiting for trigger…";
  return null;
}

export function Waveform(props: { view: WorkspaceView; onWidth?: (w: number) => void }) {
  const v = props.view;
  let plot!: HTMLDivElement;
  let traces!: HTMLCanvasElement;
  let overlay!: HTMLCanvasElement;
  const [size, setSize] = createSignal({ w: 0, h: 0 });
  const [glError, setGlError] = createSignal<string | null>(null);
  const [hoverX, setHoverX] = createSignal<number | null>(null);
  let renderer: WaveRenderer | null = null;
  let frame: number | null = null;
  let lastViewChange = performance.now();
  let onGpu: Tile | null = null;
  let approx = false;
  /** Frames drawn without any tile while the capture has data (for the benchmark). */
  let bareFrames = 0;

  // A tile that lands only redraws when the view's tile changes (see step).
  const cache = new TileCache(v.conn, () => schedule(false));
  const curves = new CurveLayer(v.conn, () => schedule());
  let hoverRow: string | null = null;
  let pointer: { x: number; y: number } | null = null;
  const points = new ItemPoints((it) => v.conn.itemPoints(it.instanceId, it.channel, it.start, it.end), () => schedule());
  const markers = createMemo(() => readMarkers(v.conn.annotations().markers));
  const measures = createMemo(() => readMeasures(v.conn.annotations().measures));
  const rows = createMemo(() => v.displayedRows());
  const channels = () => v.conn.channels();
  const stripH = () => (settings().miniview.get() ? MINI_H : STRIP_H);
  const plotH = () => Math.max(0, size().h - RULER_H - stripH());
  const tracks = createMemo(() => v.curveTracks());
  // Rows stack by weight: a channel weighs 1, a curve track its size.
  const geom = createMemo(() => {
    const list = rows();
    const ws = list.map((k) => v.rowWeight(k, tracks()));
    const sum = ws.reduce((a, b) => a + b, 0);
    const u = Math.max(36, plotH() / Math.max(1, sum));
    const tops: number[] = [];
    let acc = 0;
    for (const w of ws) {
      tops.push(acc * u);
      acc += w;
    }
    return { u, tops, hs: ws.map((w) => w * u), total: sum * u };
  });
  const unit = () => geom().u;
  // Rows being dragged or landing are shown where the row motion has them.
  const rowTop = (i: number) => {
    const key = rows()[i];
    return (key === undefined ? undefined : rowDrag.topOf(key)) ?? geom().tops[i] ?? 0;
  };
  const rowH = (i: number) => geom().hs[i] ?? unit();
  const contentH = () => geom().total;
  const pinnedCount = () => {
    const p = v.pinnedRows[0]();
    let n = 0;
    while (n < rows().length && p.has(rows()[n])) n++;
    return n;
  };
  const maxScroll = () => Math.max(0, contentH() - plotH());
  const scrollBy = (dy: number) => v.scrollTop[1](Math.min(maxScroll(), Math.max(0, v.scrollTop[0]() + dy)));
  /** Bottom of the pinned band in the rows area, from the layout (not the row motion). */
  const pinnedH = () => {
    const n = pinnedCount();
    return n ? geom().tops[n - 1] + geom().hs[n - 1] : 0;
  };
  const rowDrag = new RowDrag({
    rows,
    tops: () => geom().tops,
    heights: () => geom().hs,
    contentH,
    pinnedCount,
    viewH: plotH,
    scroll: () => v.scrollTop[0](),
    setScroll: (t) => v.scrollTop[1](t),
    maxScroll,
    selected: () => v.selectedRows[0](),
    select: (k) => v.selectRow(k),
    groupRows: (k, a) => v.groupRows(k, a),
    moveRow: (k, t, a) => v.moveRow(k, t, a),
    reordered: () => v.pushUiState(settings().dirtyOnView.get()),
    motion: () => (settings().rowDragMotion.get() === "snap" ? "snap" : "glide"),
    frame: () => schedule(),
  });

  /** Whether something other than a landing tile asked for the next frame. */
  let framePaint = false;
  function schedule(paint = true): void {
    if (paint) framePaint = true;
    if (frame !== null) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      const paint = framePaint;
      framePaint = false;
      step(paint);
    });
  }

  // A computing measure's dots move every 350 ms.
  let soon: ReturnType<typeof setTimeout> | null = null;
  function repaintSoon(): void {
    if (soon !== null) return;
    soon = setTimeout(() => {
      soon = null;
      schedule();
    }, 350);
  }

  function keysOf(list: string[]): number[] {
    return list.flatMap((k) => {
      const ch = channelKeyOf(k);
      return ch === null ? [] : [ch];
    });
  }
  const [colorFor, setColorFor] = createSignal<string | null>(null);
  const trackOf = (key: string) => tracks().find((t) => t.key === key) ?? null;
  function shortLabel(key: string): string {
    if (isCurveKey(key)) return trackOf(key)?.name ?? "";
    const i = channelIndexOf(key);
    const ch = i === null ? undefined : channels().find((c) => c.index === i);
    if (i === null) return shortLabelOf(key, isGenerationKey(key));
    return shortRowLabel(i, ch?.ch_label ?? key, isGenerationKey(key), elec(), diffPairs(), v.conn.captureSettings().differential);
  }
  const diffPairs = createMemo(() => readPairs(v.conn.capabilities().differential_pairs));
  function longLabel(key: string): string {
    if (isCurveKey(key)) return curveLabel(key);
    const i = channelIndexOf(key) ?? 0;
    return longRowLabel(i, v.labelOf(i), i in v.channelLabels[0](), diffPairs(), v.conn.captureSettings().differential);
  }
  /** The chip: the row colour, in two halves for the first channel of an enabled differential pair. */
  function chipBackground(key: string): string {
    const i = /^c\d+$/.test(key) ? channelIndexOf(key)! : null;
    const pair = i === null ? null : diffPairOf(i, diffPairs(), v.conn.captureSettings().differential);
    if (pair === null) return rowColour(key);
    const second = channels().find((c) => c.index === diffPairs()[pair - 1].second)?.color ?? rowColour(key);
    return `linear-gradient(to bottom, ${rowColour(key)} 50%, ${second} 50%)`;
  }
  const rowColour = (key: string) => {
    const ch = channelIndexOf(key);
    if (ch !== null) return channels().find((c) => c.index === ch)?.color ?? "#888888";
    const t = trackOf(key);
    return normalColour(v.vacViews[0]()[key]?.color ?? t?.desc.color ?? "") ?? drawingPalette().textDim;
  };
  // The header column: its width from the page address or the saved state, else its natural width; 0 is collapsed.
  const elec = createMemo(() => electricalSource(v.conn.captureSettings(), v.conn.capabilities(), channels().length));
  const elecOf = (key: string) => (/^c\d+$/.test(key) ? electricalInfo(channelIndexOf(key)!, elec()) : null);
  const headerRows = () => rows().filter((k) => !isCurveKey(k)).map((k): [string, string] => [longLabel(k), shortLabel(k)]);
  const hasProbes = () => Array.isArray(v.conn.capabilities().probes) && (v.conn.capabilities().probes as unknown[]).length > 0;
  // Over every channel, hidden ones too, so that showing a row does not widen the column.
  const widestElec = () =>
    channels().reduce((m, c) => {
      const info = electricalInfo(c.index, elec());
      return info ? Math.max(m, electricalWidth(info, canvasMeasureText)) : m;
    }, 0);
  const natural = createMemo(() => naturalHeaderWidth(headerRows(), hasProbes(), canvasMeasureText, widestElec()));
  // Until the user sets a width, the column fits what the device's defaults can show.
  const initialW = createMemo(() => naturalHeaderWidth(headerRows(), hasProbes(), canvasMeasureText, defaultElectricalWidth(v.conn.capabilities(), canvasMeasureText)));
  const compact = createMemo(() => compactHeaderWidth(rows().map(shortLabel)));
  const headerW = () => {
    const w = v.labelsWidth[0]();
    return w === null ? initialW() : w;
  };

  function step(paint = true): void {
    rowDrag.step(performance.now());
    const { w } = size();
    const dpr = window.devicePixelRatio || 1;
    const list = rows();
    const keys = keysOf(list);
    const vp = v.viewport[0]();
    const capturing = v.isCapturing();
    const total = v.lastSample[0]();
    const dataEnd = capturing ? total : Math.max(total, v.conn.generation().samples);
    const dataGen = v.conn.serverDataGen * 65536 + (v.conn.generation().dataGen % 65536);
    const tile = cache.view(vp, Math.floor(w), keys, dataGen, dataEnd, v.followLive[0]());
    const wasApprox = approx;
    const shown = onGpu;
    approx = cache.approx;
    if (renderer && tile && tile !== onGpu && !v.collectingSamples[0]()) {
      const t0 = performance.now();
      try {
        renderer.uploadTile(tile);
        onGpu = tile;
        recordApply(performance.now() - t0);
        recordTotal(performance.now() - lastViewChange);
      } catch (e) {
        console.error("could not upload the tile:", e);
      }
    }
    if (v.collectingSamples[0]()) onGpu = null;
    v.setDrawnEnd(cache.drawnEnd);
    // Tiles that land off the view (overview, look-ahead beyond the assembly) change nothing on
    // screen: drawing anyway would cost a whole composited frame on software GPUs.
    if (paint || onGpu !== shown || approx !== wasApprox) draw(dpr);
    (window as unknown as { __waveView: unknown }).__waveView = {
      first: vp.first,
      spp: vp.spp,
      width: Math.floor(w),
      rowTop: RULER_H,
      unit: unit(),
      scrollTop: v.scrollTop[0](),
      rows: list,
      colors: list.map(rowColour),
      approx,
      tilesSent: cache.sent,
      bareFrames,
    };
  }

  function draw(dpr: number): void {
    const { w, h } = size();
    const ph = plotH();
    const cw = Math.max(1, Math.floor(w * dpr));
    const chh = Math.max(1, Math.floor(ph * dpr));
    if (traces.width !== cw || traces.height !== chh) {
      traces.width = cw;
      traces.height = chh;
    }
    const ow = Math.max(1, Math.floor(w * dpr));
    const oh = Math.max(1, Math.floor(h * dpr));
    if (overlay.width !== ow || overlay.height !== oh) {
      overlay.width = ow;
      overlay.height = oh;
    }
    const list = rows();
    const lift = rowDrag.liftRange(list);
    if (renderer) {
      const tileCh = onGpu?.req.channels ?? [];
      const layout = new Float32Array(Math.max(1, list.length) * 4);
      const pinned = pinnedCount();
      const st = v.scrollTop[0]();
      list.forEach((k, i) => {
        // Pinned rows move with the scroll, so they stay in place on screen.
        const top = (rowTop(i) + (i < pinned ? st : 0)) * dpr;
        const ch = channelKeyOf(k);
        layout.set([top, rowH(i) * dpr, rowH(i) * dpr, ch === null ? -1 : tileCh.indexOf(ch)], i * 4);
      });
      const colors = list.map(rowColour);
      const base = {
        colors,
        dashed: list.map(() => false),
        provisional: list.map(() => false),
        layout,
        rows: list.length,
        dpr,
        yOffset: v.scrollTop[0]() * dpr,
        liftFrom: lift?.from ?? 0,
        liftCount: lift?.count ?? 0,
        pinnedCount: pinned,
        pinnedH: pinnedH() * dpr,
      };
      const keys = keysOf(list);
      const sameChannels = onGpu && onGpu.req.channels.length === keys.length && onGpu.req.channels.every((c, i) => c === keys[i]);
      if (onGpu && sameChannels) {
        markDataFrame();
        const vp = v.viewport[0]();
        renderer.draw({
          ...base,
          colOff: (vp.first - onGpu.req.first) / onGpu.req.spp,
          colScale: vp.spp / onGpu.req.spp,
          filled: settings().filledWaveform.get(),
          substitute: approx,
        });
      } else {
        if (onGpu) schedule();
        if (v.hasData()) bareFrames++;
        renderer.drawBackground(base);
      }
    }
    const ctx = overlay.getContext("2d");
    if (ctx)
      paintOverlay(ctx, {
        width: w,
        height: h,
        dpr,
        vp: v.viewport[0](),
        sampleRate: v.conn.sampleRate,
        total: v.totalSamples(),
        hasData: v.hasData(),
        hoverX: hoverX(),
        headerW: headerW(),
        bottomH: stripH(),
        miniview: (() => {
          const img = miniImage();
          const sw = img && stripWindow({ width: w, vp: v.viewport[0](), total: v.totalSamples(), hasData: v.hasData(), headerW: headerW() });
          if (!img || !sw) return null;
          const mw = miniWindow(sw.x0, sw.x1, contentH(), plotH(), v.scrollTop[0]());
          return { image: img, y: mw.y, h: mw.h, grip: stripGrip() };
        })(),
        stateMode: v.conn.captureMode === "state",
        // Every displayed row; curve tracks carry no channel.
        rows: list.map((k, i) => ({ top: RULER_H + rowTop(i) - (i < pinnedCount() ? 0 : v.scrollTop[0]()), sigH: rowH(i), color: rowColour(k), channel: channelKeyOf(k) ?? -1 })),
        pinnedCount: pinnedCount(),
        lifted: lift ? Array.from({ length: lift.count }, (_, j) => lift.from + j) : [],
        genRows: list.map(isGenerationKey),
        genEnd: v.conn.generation().samples,
        pinnedBottom: pinnedCount() ? RULER_H + pinnedH() : null,
        outputsTop: (() => {
          const i = list.findIndex(isGenerationKey);
          return i < 0 ? null : RULER_H + geom().tops[i] - v.scrollTop[0]();
        })(),
        glow: glowSpans(list),
        rowLabels: headerW() === 0
          ? list.map((k) => ({
              text: isCurveKey(k) ? (trackOf(k)?.name ?? "") : (channels().find((c) => c.index === channelIndexOf(k))?.ch_label ?? k),
              color: rowColour(k),
              generation: isGenerationKey(k),
              edited: !isGenerationKey(k) && v.conn.editedChannels().includes(channelIndexOf(k) ?? -1),
            }))
          : null,
        curves: (c, keep) => {
          const curveRows = list.flatMap((k, i) => (isCurveKey(k) && keep(i) ? [{ key: k, top: RULER_H + rowTop(i) - (i < pinnedCount() ? 0 : v.scrollTop[0]()), sigH: rowH(i), color: rowColour(k) }] : []));
          if (curveRows.length && curves.paint(c, curveRows, w, v.viewport[0](), hoverX(), hoverRow)) schedule();
        },
        selected: v.selectedRows[0]().map((k) => list.indexOf(k)).filter((i) => i >= 0),
        tile: onGpu,
        zoomSelection: zoomSel() ? { start: zoomSel()!.start, hover: v.hoverSample[0]() } : null,
        annotations: {
          rows: list.flatMap((k, i) => {
            const ch = channelKeyOf(k);
            return ch === null ? [] : [{ channel: ch, top: RULER_H + rowTop(i) - (i < pinnedCount() ? 0 : v.scrollTop[0]()), sigH: rowH(i) }];
          }),
          items: (ch, from, to, minLen) => v.conn.decoderItems(ch, from, to, minLen),
          markers: markers(),
          measures: measures(),
          hoveredMarkerId: hoverX() !== null ? (markerAt(markers(), hoverX()!, v.viewport[0]())?.id ?? null) : null,
          selectedMarkerId: null,
          selectedMeasureId: null,
          now: performance.now(),
          pointer,
          pointsOf: (it) => points.get(it),
        },
      });
    if (measures().some((m) => m.computing)) repaintSoon();
    if (performance.now() - v.selectedItemAt < 360) schedule();
  }

  // The selected item's glow (fading in and out) and the hex ranges at 0.95, on the rows of their channels.
  function glowSpans(list: string[]): GlowSpan[] {
    const geomOf = (channel: number) => {
      const i = list.indexOf("c" + channel);
      return i < 0 ? null : { top: RULER_H + rowTop(i) - (i < pinnedCount() ? 0 : v.scrollTop[0]()), sigH: rowH(i) };
    };
    const out: GlowSpan[] = [];
    const sel = v.selectedItem[0]();
    const item = sel ?? v.lastSelectedItem;
    const alpha = selectionAlpha(performance.now() - v.selectedItemAt, sel !== null);
    const row = item && geomOf(item.channel);
    if (item && row && alpha > 0) out.push({ row, start: item.start, end: item.end, alpha, channel: item.channel });
    for (const h of v.hexSelection[0]()) {
      const r = geomOf(h.channel);
      if (r) out.push({ row: r, start: h.start, end: h.end, alpha: 0.95, channel: h.channel });
    }
    return out;
  }

  onMount(() => {
    // Draws the canvases now, so that a reader in the same task sees the traces.
    (window as unknown as { __waveRedraw: () => void }).__waveRedraw = () => {
      renderer?.forget();
      draw(window.devicePixelRatio || 1);
    };
    try {
      renderer = new WaveRenderer(traces);
      cache.maxColumns = renderer.maxTextureSize;
    } catch (e) {
      setGlError(e instanceof Error ? e.message : String(e));
    }
    const ro = new ResizeObserver(() => {
      const r = plot.getBoundingClientRect();
      setSize({ w: r.width, h: r.height });
      v.viewWidth = Math.floor(r.width) || 1200;
      props.onWidth?.(v.viewWidth);
      if (!v.viewInitialized && r.width > 0) {
        v.viewInitialized = true;
        if (v.hasData()) v.fitAllNow(v.viewWidth);
      }
      schedule();
    });
    ro.observe(plot);
    onCleanup(() => ro.disconnect());
  });

  // Anything drawn changes: one frame.
  createEffect(() => {
    v.viewport[0]();
    lastViewChange = performance.now();
    rows();
    v.scrollTop[0]();
    v.dataVersion[0]();
    v.generationCounter[0]();
    v.selectedRows[0]();
    v.pinnedRows[0]();
    v.selectedItem[0]();
    v.hexSelection[0]();
    v.labelsWidth[0]();
    stripGrip();
    v.conn.editedChannels();
    v.conn.annotations();
    settings().filledWaveform.get();
    schedule();
  });
  createEffect(() => {
    themeCounter();
    if (renderer) {
      try {
        renderer.retheme();
      } catch (e) {
        setGlError(e instanceof Error ? e.message : String(e));
      }
    }
    schedule();
  });
  // The miniview: one overview tile over the whole capture, fetched again when its inputs change.
  const [miniTile, setMiniTile] = createSignal<Tile | null>(null);
  let miniSeq = 0;
  // The overview tile depends on which channels are shown, not on their order (rows being dragged).
  const miniKeys = createMemo(() => keysOf(rows()).sort((a, b) => a - b), undefined, { equals: (a, b) => a.join() === b.join() });
  createEffect(() => {
    if (!settings().miniview.get()) return setMiniTile(null);
    const total = v.totalSamples();
    const width = Math.max(50, Math.round(size().w - 36 - stripLeft(headerW())));
    const keys = miniKeys();
    v.dataVersion[0]();
    if (!(total > 0) || !keys.length) return setMiniTile(null);
    const seq = ++miniSeq;
    void v.conn.renderTile({ first: 0, spp: total / width, width, channels: keys }).then((t) => {
      if (seq === miniSeq && t) setMiniTile(t);
    });
  });
  const miniImage = createMemo(() => {
    const t = miniTile();
    if (!t) return null;
    const cols = t.req.width;
    const total = v.totalSamples();
    const list = rows();
    const trk = tracks();
    const px = miniviewPixels(
      list.map((k) => {
        const ch = channelKeyOf(k);
        const tr = isCurveKey(k) ? trk.find((x) => x.key === k) : undefined;
        const span: [number, number] | null =
          tr && tr.desc.firstSample !== null && total > 0
            ? [(tr.desc.firstSample / total) * cols, ((tr.desc.lastSample ?? total) / total) * cols]
            : null;
        return { weight: v.rowWeight(k, trk), color: hexRgb(rowColour(k)), tileRow: ch === null ? null : t.req.channels.indexOf(ch), curve: isCurveKey(k), curveSpan: span };
      }),
      t.data,
      cols,
      cols,
      hexRgb(drawingPalette().waveVoid),
    );
    const c = document.createElement("canvas");
    c.width = cols;
    c.height = MINI_H;
    c.getContext("2d")?.putImageData(new ImageData(px, cols, MINI_H), 0, 0);
    return c;
  });
  createEffect(() => {
    miniImage();
    schedule();
  });

  // Curve tiles follow the view and the data.
  createEffect(() => curves.update(tracks(), v.vacViews[0](), v.viewport[0](), size().w, v.dataVersion[0](), v.totalSamples()));
  createEffect(() => {
    v.vacViews[0]();
    tracks();
    schedule();
  });

  // Only a new fit request fits; what the fit reads must not re-run it.
  createEffect(
    on(v.fitEpoch[0], () => untrack(() => v.fitAllNow(v.viewWidth)), { defer: true }),
  );

  onCleanup(() => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (soon !== null) clearTimeout(soon);
    curves.dispose();
    endRowPress?.();
    rowDrag.stop();
    v.cancelViewAnimation();
    renderer = null;
  });

  // Zoom actions of the application.
  registerAction("view.zoomIn", () => v.canZoomIn() && v.zoomCentre(0.5, v.viewWidth));
  registerAction("view.zoomOut", () => v.canZoomOut(v.viewWidth) && v.zoomCentre(2, v.viewWidth));
  registerAction("view.zoomFit", () => {
    v.breakFollow();
    v.fitAll(v.viewWidth);
  });
  registerAction("capture.live", () => v.toggleFollowLive(v.viewWidth));
  registerAction("view.trigger", () => {
    const t = markers().find((m) => m.trigger);
    if (!t) return;
    v.breakFollow();
    v.centerOn(t.sample, v.viewWidth);
  });
  registerAction("nav.scrollLeft", () => {
    v.breakFollow();
    v.panBy(v.viewWidth * 0.1, v.viewWidth);
  });
  registerAction("nav.scrollRight", () => {
    v.breakFollow();
    v.panBy(-v.viewWidth * 0.1, v.viewWidth);
  });

  registerAction("nav.scrollUp", () => scrollBy(-(rows().length ? unit() : 36)));
  registerAction("nav.scrollDown", () => scrollBy(rows().length ? unit() : 36));
  const stepRow = (dir: 1 | -1, extend: boolean) => {
    const key = v.stepRow(dir, extend);
    if (key) scrollIntoView(key);
  };
  registerAction("nav.channelNext", () => stepRow(1, false));
  registerAction("nav.channelPrev", () => stepRow(-1, false));
  registerAction("nav.channelExtendNext", () => stepRow(1, true));
  registerAction("nav.channelExtendPrev", () => stepRow(-1, true));
  const edge = (dir: 1 | -1, repeat: boolean) => {
    const key = v.currentRow[0]();
    if (key) scrollIntoView(key);
    v.edgeStep(dir, v.viewWidth, !repeat);
  };
  registerAction("nav.edgeNext", (r) => edge(1, r));
  registerAction("nav.edgePrev", (r) => edge(-1, r));
  createEffect(on(v.conn.transitionCounter, () => untrack(() => v.retryEdgeStep(v.viewWidth)), { defer: true }));
  function scrollIntoView(key: string) {
    const i = rows().indexOf(key);
    if (i < 0) return;
    const top = rowTop(i);
    const st = v.scrollTop[0]();
    if (top < st) v.scrollTop[1](top);
    else if (top + rowH(i) > st + plotH()) v.scrollTop[1](Math.min(maxScroll(), top + rowH(i) - plotH()));
  }
  onMount(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      if (menu()) setMenu(null);
      else if (hiddenMenu()) setHiddenMenu(false);
      else if (zoomSel()) setZoomSel(null);
      else v.clearSelection();
      schedule();
    };
    const press = (e: PointerEvent) => {
      if (menu() && !(e.target as HTMLElement).closest(".wf-context")) setMenu(null);
    };
    window.addEventListener("keydown", key);
    window.addEventListener("pointerdown", press, true);
    onCleanup(() => {
      window.removeEventListener("keydown", key);
      window.removeEventListener("pointerdown", press, true);
    });
  });

  // The scroll stays within the content.
  createEffect(() => {
    const m = maxScroll();
    if (v.scrollTop[0]() > m) v.scrollTop[1](m);
  });

  // Pointer: drag pans and scrolls; a short press is a click; the strip scrolls the view window.
  type Drag = { x: number; y: number; moved: number; id: number; mode: "pan" | "hscroll" | "hresize"; grab: number; anchor: number; grabY: number | null };
  let drag: Drag | null = null;
  const [stripGrip, setStripGrip] = createSignal<"left" | "right" | null>(null);
  const currentStrip = () => stripWindow({ width: size().w, vp: v.viewport[0](), total: v.totalSamples(), hasData: v.hasData(), headerW: headerW() });
  // The view window's vertical extent in the miniview, when the rows are taller than the plot.
  const miniExtent = () => {
    const sw = currentStrip();
    if (!sw || !miniImage() || contentH() <= plotH()) return null;
    return miniWindow(sw.x0, sw.x1, contentH(), plotH(), v.scrollTop[0]());
  };
  /** Scrolls so that the miniview window's top lies at y (strip pixels) less the grab offset. */
  const miniScrollTo = (y: number, grabY: number) => {
    const rowsH = contentH();
    v.scrollTop[1](Math.min(maxScroll(), Math.max(0, ((y - grabY - 2) / 36) * rowsH)));
  };
  function down(e: PointerEvent) {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button")) return;
    v.cancelViewAnimation();
    v.dropEdgeStep();
    v.clearSelection();
    plot.setPointerCapture(e.pointerId);
    const r = plot.getBoundingClientRect();
    const y = e.clientY - r.top;
    const x = e.clientX - r.left;
    const sw = currentStrip();
    const stripTop = r.height - stripH();
    if (y >= stripTop && sw) {
      const base = { x: e.clientX, y: e.clientY, moved: 0, id: e.pointerId, grabY: null };
      const handle = stripHandleAt(x, sw.x0, sw.x0 + Math.max(3, sw.x1 - sw.x0));
      const vp = v.viewport[0]();
      if (handle) {
        // The other edge stays where it is.
        const anchor = handle === "right" ? vp.first : vp.first + v.viewWidth * vp.spp;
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
    drag = { x: e.clientX, y: e.clientY, moved: 0, id: e.pointerId, mode: "pan", grab: 0, anchor: 0, grabY: null };
  }
  function stripMove(x: number) {
    const sw = stripWindow({ width: size().w, vp: v.viewport[0](), total: v.totalSamples(), hasData: v.hasData(), headerW: headerW() });
    if (!sw || !drag) return;
    v.breakFollow();
    v.panTo(((x - drag.grab - sw.left) / sw.w) * v.totalSamples(), v.viewWidth);
  }
  function move(e: PointerEvent) {
    const r = plot.getBoundingClientRect();
    setEdgePointer({ x: e.clientX - r.left, clientY: e.clientY });
    if (drag?.mode === "hscroll") {
      stripMove(e.clientX - r.left);
      if (drag.grabY !== null) miniScrollTo(e.clientY - r.top - (r.height - stripH()), drag.grabY);
      return;
    }
    if (drag?.mode === "hresize") {
      const sw = currentStrip();
      if (!sw) return;
      const total = v.totalSamples();
      const at = Math.min(total, Math.max(0, ((e.clientX - r.left - sw.left) / sw.w) * total));
      v.breakFollow();
      v.resizeViewTo(drag.anchor, at, v.viewWidth);
      return;
    }
    if (!drag) {
      const sw = currentStrip();
      const y = e.clientY - r.top;
      const grip = sw && y >= r.height - stripH() ? stripHandleAt(e.clientX - r.left, sw.x0, sw.x0 + Math.max(3, sw.x1 - sw.x0)) : null;
      if (grip !== stripGrip()) setStripGrip(grip);
      plot.style.cursor = grip ? "ew-resize" : y >= r.height - stripH() ? "default" : "";
    }
    if (drag) {
      const dx = e.clientX - drag.x;
      const dy = e.clientY - drag.y;
      drag.moved += Math.abs(dx) + Math.abs(dy);
      drag.x = e.clientX;
      drag.y = e.clientY;
      if (dx) {
        v.breakFollow();
        v.panBy(dx, v.viewWidth);
      }
      if (dy) scrollBy(-dy);
    }
    const x = e.clientX - r.left;
    const y = e.clientY - r.top;
    if (y > RULER_H && y < r.height - stripH()) {
      const key = rowAt(e.clientY);
      hoverRow = key;
      pointer = { x, y };
      v.hoverAt(x, key ? channelKeyOf(key) : null, e.ctrlKey);
      const vp = v.viewport[0]();
      setHoverX((v.hoverSample[0]()! - vp.first) / vp.spp);
    } else {
      hoverRow = null;
      pointer = null;
      setHoverX(null);
      v.clearHover();
    }
    schedule();
  }
  function up(e: PointerEvent) {
    if (!drag) return;
    if (drag.mode === "hresize") {
      drag = null;
      v.settleView(v.viewWidth);
      return;
    }
    const wasClick = drag.mode === "pan" && drag.moved < 4;
    drag = null;
    if (wasClick && zoomSel()) {
      const r = plot.getBoundingClientRect();
      const vp = v.viewport[0]();
      const sample = vp.first + (e.clientX - r.left) * vp.spp;
      const sel = zoomSel()!;
      if (sel.start === null) setZoomSel({ start: sample });
      else {
        setZoomSel(null);
        v.zoomToRange(sel.start, sample, v.viewWidth);
      }
      schedule();
      return;
    }
    v.settleView(v.viewWidth);
  }
  let wheelSettle: ReturnType<typeof setTimeout> | null = null;
  function wheel(e: WheelEvent) {
    e.preventDefault();
    const mod = e.ctrlKey ? "ctrl" : e.shiftKey ? "shift" : e.altKey ? "alt" : "none";
    const w = settings().wheel.get();
    const r = plot.getBoundingClientRect();
    if (mod === w.hzoom) v.zoomAt(e.clientX - r.left, v.viewWidth, 1.0018 ** e.deltaY);
    else if (mod === w.vscroll) {
      if (contentH() > plotH()) scrollBy(e.deltaY || e.deltaX);
    } else if (mod === w.hscroll) {
      v.breakFollow();
      v.panBy(-(e.deltaX || e.deltaY), v.viewWidth);
      if (wheelSettle) clearTimeout(wheelSettle);
      wheelSettle = setTimeout(() => v.settleView(v.viewWidth), 140);
    }
  }
  function leave() {
    setEdgePointer(null);
    setStripGrip(null);
    hoverRow = null;
    pointer = null;
    setHoverX(null);
    v.clearHover();
    schedule();
  }

  // The edge arrow of the row under the pointer, shown again as transition answers arrive.
  const [edgePointer, setEdgePointer] = createSignal<{ x: number; clientY: number } | null>(null);
  const arrow = createMemo(() => {
    v.conn.transitionCounter();
    const p = edgePointer();
    const key = p ? rowAt(p.clientY) : null;
    const i = key ? rows().indexOf(key) : -1;
    return edgeArrow({
      pointer: p && { x: p.x, y: p.clientY - plot.getBoundingClientRect().top },
      width: size().w,
      rowsTop: RULER_H,
      rowsBottom: size().h - stripH(),
      row: key && i >= 0 ? { channel: channelKeyOf(key), top: RULER_H + headerTop(i), sigH: rowH(i) } : null,
      vp: v.viewport[0](),
      hasData: v.hasData(),
      nextTransition: (ch, from, dir) => v.conn.nextTransition(ch, from, dir),
    });
  });
  const [hiddenMenu, setHiddenMenu] = createSignal(false);
  const [zoomSel, setZoomSel] = createSignal<{ start: number | null } | null>(null);
  const [menu, setMenu] = createSignal<{ x: number; y: number; row: string | null; plot: boolean } | null>(null);
  const openMenu = (e: MouseEvent, row: string | null, plotMenu: boolean) => {
    e.preventDefault();
    const host = (e.currentTarget as HTMLElement).closest(".waveform")!.getBoundingClientRect();
    setMenu({ x: e.clientX - host.left, y: e.clientY - host.top, row, plot: plotMenu });
  };
  const rowAt = (clientY: number): string | null => {
    const r = plot.getBoundingClientRect();
    const y = clientY - r.top - RULER_H + v.scrollTop[0]();
    if (clientY - r.top < RULER_H || clientY - r.top > r.height - stripH()) return null;
    const pinned = pinnedCount();
    // Pinned rows sit over the scrolled ones.
    for (let i = 0; i < pinned; i++) if (y - v.scrollTop[0]() >= rowTop(i) && y - v.scrollTop[0]() < rowTop(i) + rowH(i)) return rows()[i];
    for (let i = pinned; i < rows().length; i++) if (y >= rowTop(i) && y < rowTop(i) + rowH(i)) return rows()[i];
    return null;
  };
  /** The view as a PNG: the trace canvas keeps nothing between frames, so both are drawn first. */
  function viewImage(): Promise<Blob> {
    const dpr = window.devicePixelRatio || 1;
    renderer?.forget();
    draw(dpr);
    const p = drawingPalette();
    return renderImage({
      headerW: headerW(),
      dpr,
      rowsBottom: size().h - stripH(),
      rows: rows().map((k, i) => ({
        top: RULER_H + headerTop(i),
        h: rowH(i),
        color: rowColour(k),
        short: shortLabel(k),
        long: longLabel(k),
      })),
      colours: { bgVoid: p.bgVoid, bg1: p.bg1, border: p.border, text: p.text, textDim: p.textDim, separator: inkRgba(0.04) },
      traces,
      overlay,
    });
  }
  const [editing, setEditing] = createSignal<string | null>(null);
  let cancelEdit = false;
  const mouseChord = (e: MouseEvent) => [e.ctrlKey && "Ctrl", e.shiftKey && "Shift", e.altKey && "Alt", "Click"].filter(Boolean).join("+");

  // A press on a row header: a click, or a drag once it moves (the click that follows a drag is dropped).
  let endRowPress: (() => void) | null = null;
  function pressRow(e: PointerEvent, key: string): void {
    if (e.button !== 0 || (e.target as HTMLElement).closest(".wf-chip, .wf-rename, .vac-tools, .vac-scroll, .vac-grip, button, input")) return;
    endRowPress?.();
    const rowsY = (clientY: number) => clientY - plot.getBoundingClientRect().top - RULER_H;
    rowDrag.down(key, rowsY(e.clientY));
    const id = e.pointerId;
    const mv = (ev: PointerEvent) => {
      if (ev.pointerId === id) rowDrag.move(rowsY(ev.clientY), performance.now());
    };
    const done = (ev: PointerEvent) => {
      if (ev.pointerId !== id) return;
      endRowPress?.();
      if (!rowDrag.up()) return;
      const swallow = (c: MouseEvent) => {
        c.stopPropagation();
        c.preventDefault();
      };
      window.addEventListener("click", swallow, true);
      setTimeout(() => window.removeEventListener("click", swallow, true), 0);
    };
    window.addEventListener("pointermove", mv);
    window.addEventListener("pointerup", done);
    window.addEventListener("pointercancel", done);
    endRowPress = () => {
      window.removeEventListener("pointermove", mv);
      window.removeEventListener("pointerup", done);
      window.removeEventListener("pointercancel", done);
      endRowPress = null;
    };
  }
  const setHeaderWidth = (w: number, push = true) => {
    v.labelsWidth[1](w);
    if (push) v.pushUiState(settings().dirtyOnView.get());
  };
  const curveLabel = (key: string) => v.vacViews[0]()[key]?.label ?? trackOf(key)?.desc.label ?? "";
  const headerTop = (i: number) => rowTop(i) - (i < pinnedCount() ? 0 : v.scrollTop[0]());

  return (
    <div class="waveform">
      <Show when={headerW() === 0}>
        <button class="wf-expand" title="Show channel headers" onClick={() => setHeaderWidth(natural())}>
          ›
        </button>
      </Show>
      <div
        class="wf-headers"
        classList={{ mini: headerW() > 0 && headerW() <= compact() + 5, collapsed: headerW() === 0 }}
        style={{ width: `${headerW()}px` }}
        onWheel={(e) => scrollBy(e.deltaY || e.deltaX)}
      >
        <div class="wf-tools top-left">
          <button
            class="icon-btn"
            title="Hidden channels"
            disabled={v.hiddenRows[0]().size === 0}
            onClick={() => setHiddenMenu(!hiddenMenu())}
          >
            {"◌" + (v.hiddenRows[0]().size ? v.hiddenRows[0]().size : "")}
          </button>
          <button class="icon-btn" title="Restore initial channel order" disabled={v.initialOrder()} onClick={() => v.resetRowOrder()}>
            ⇅
          </button>
          <button
            class="icon-btn"
            classList={{ active: v.captureInfoOpen[0]() }}
            title="Capture info: what this acquisition was recorded with"
            onClick={() => {
              v.captureInfoOpen[1](!v.captureInfoOpen[0]());
              v.pushUiState(settings().dirtyOnView.get());
            }}
          >
            i
          </button>
        </div>
        <Show when={hiddenMenu() && v.hiddenRows[0]().size > 0}>
          <EscapeCloser close={() => setHiddenMenu(false)} />
          <div class="wf-menu">
            <button class="wf-menu-item" onClick={() => { v.showAllRows(); setHiddenMenu(false); }}>
              Show all
            </button>
            <div class="wf-menu-sep" />
            <For each={[...v.hiddenRows[0]()]}>
              {(key) => {
                const index = channelIndexOf(key) ?? -1;
                const ch = () => channels().find((c) => c.index === index);
                return (
                  <button
                    class="wf-menu-item"
                    title={"Show " + (isCurveKey(key) ? (trackOf(key)?.name ?? key) : v.labelOf(index)) + " again"}
                    onClick={() => {
                      v.showRow(key);
                      if (v.hiddenRows[0]().size === 0) setHiddenMenu(false);
                    }}
                  >
                    <span class="wf-chip" style={{ background: rowColour(key) }} />
                    {shortLabel(key)}
                  </button>
                );
              }}
            </For>
          </div>
        </Show>
        <div class="wf-rows" style={{ top: `${RULER_H}px`, bottom: `${stripH()}px` }}>
        <For each={rows()}>
          {(key, i) => {
            const index = channelIndexOf(key) ?? -1;
            const gen = isGenerationKey(key);
            const ch = () => channels().find((c) => c.index === index);
            const click = (e: MouseEvent) => {
              const mods = (c: string | null) => c && c === mouseChord(e);
              v.clickRow(key, !!(mods(shortcutFor("select.add")) || mods(shortcutFor("select.addRange"))), !!(mods(shortcutFor("select.range")) || mods(shortcutFor("select.addRange"))));
            };
            return (
              <div
                class="wf-header"
                classList={{
                  selected: v.selectedRows[0]().includes(key),
                  pinned: i() < pinnedCount(),
                  "pin-edge": i() === pinnedCount() - 1,
                  "gen-row": gen,
                  "out-edge": gen && i() === rows().findIndex(isGenerationKey),
                  "vac-label": isCurveKey(key),
                  dragging: !!rowDrag.lift()?.holding && rowDrag.lift()!.keys.includes(key),
                  lifting: !!rowDrag.lift()?.keys.includes(key),
                }}
                style={{ top: `${headerTop(i())}px`, height: `${rowH(i())}px` }}
                title={
                  isCurveKey(key)
                    ? "Drag to reorder, click the label to rename it, drag the bottom edge to resize"
                    : "Drag to reorder, click the label to rename it"
                }
                onClick={click}
                onPointerDown={(e) => pressRow(e, key)}
                onContextMenu={(e) => openMenu(e, key, false)}
              >
                <span
                  class="wf-chip"
                  style={{ background: chipBackground(key) }}
                  title={rows().length > 1 ? "Hide this channel" : undefined}
                  onClick={(e) => {
                    e.stopPropagation();
                    v.hideRow(key);
                  }}
                />
                <Show when={isCurveKey(key)}>
                  <span class="vac-tools" onClick={(e) => e.stopPropagation()}>
                    <button class="icon-btn" title="Vertical zoom out" disabled={(v.vacViews[0]()[key]?.zoom ?? 1) <= 1} onClick={() => v.zoomVac(key, 0.5)}>
                      −
                    </button>
                    <button class="icon-btn" title="Vertical zoom in" disabled={(v.vacViews[0]()[key]?.zoom ?? 1) >= 64} onClick={() => v.zoomVac(key, 2)}>
                      +
                    </button>
                    <button class="icon-btn" title="Fit the whole curve in the track" disabled={(v.vacViews[0]()[key]?.zoom ?? 1) <= 1} onClick={() => v.fitVac(key)}>
                      ↕
                    </button>
                  </span>
                </Show>
                <Show when={isCurveKey(key)}>
                  <VacSlider view={v} trackKey={key} height={Math.max(0, rowH(i()) - 26)} />
                  <VacGrip view={v} trackKey={key} size={v.rowWeight(key, tracks())} unitH={unit()} />
                </Show>
                <Show when={!gen && v.conn.editedChannels().includes(index)}>
                  <span class="wf-edited" title="A signal overlay was applied to this channel: it no longer holds what was captured">
                    ✎
                  </span>
                </Show>
                <span class="wf-short" title={gen ? "Generation row: what the next generation replays on this channel" : undefined}>
                  {shortLabel(key)}
                </span>
                <span class="wf-names">
                <Show
                  when={editing() === key}
                  fallback={
                    <span
                      class="wf-long"
                      onClick={(e) => {
                        if (e.ctrlKey || e.shiftKey || e.altKey || gen) return;
                        e.stopPropagation();
                        setEditing(key);
                      }}
                    >
                      {longLabel(key)}
                    </span>
                  }
                >
                  <input
                    class="wf-rename"
                    value={isCurveKey(key) ? curveLabel(key) : v.labelOf(index)}
                    ref={(el) => queueMicrotask(() => el.select())}
                    onClick={(e) => e.stopPropagation()}
                    onKeyDown={(e) => {
                      if (e.key === "Enter") e.currentTarget.blur();
                      if (e.key === "Escape") {
                        cancelEdit = true;
                        e.currentTarget.blur();
                      }
                    }}
                    onBlur={(e) => {
                      if (!cancelEdit) {
                        if (isCurveKey(key)) v.setVacView(key, { label: e.currentTarget.value.trim() || undefined });
                        else v.renameChannel(index, e.currentTarget.value);
                      }
                      cancelEdit = false;
                      setEditing(null);
                    }}
                  />
                </Show>
                <Show when={elecOf(key)}>
                  {(info) => (
                    <span class="wf-elec" title={info().title}>
                      {info().volt}
                      <Show when={info().pull}>
                        <span class="wf-pull">{info().pull}</span>
                      </Show>
                    </span>
                  )}
                </Show>
                </span>
              </div>
            );
          }}
        </For>
        </div>
      </div>
      <Show when={headerW() > 0}>
          <div
            class="wf-resize"
            style={{ left: `${headerW() - 1}px` }}
            title="Drag to resize the channel column, double-click to collapse or expand it"
            onDblClick={() => setHeaderWidth(toggledHeaderWidth(headerW(), compact(), natural()))}
            onPointerDown={(e) => {
              if (e.button !== 0) return;
              e.preventDefault();
              const el = e.currentTarget;
              el.setPointerCapture(e.pointerId);
              const left = el.parentElement!.getBoundingClientRect().left;
              const mv = (ev: PointerEvent) => setHeaderWidth(draggedHeaderWidth(ev.clientX - left, compact()), false);
              const done = () => {
                el.removeEventListener("pointermove", mv);
                el.removeEventListener("pointerup", done);
                v.pushUiState(settings().dirtyOnView.get());
              };
              el.addEventListener("pointermove", mv);
              el.addEventListener("pointerup", done);
            }}
          />
      </Show>
      <div
        class="wf-plot"
        ref={plot}
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={up}
        onPointerLeave={leave}
        onWheel={wheel}
        onContextMenu={(e) => openMenu(e, rowAt(e.clientY), true)}
      >
        <canvas class="wf-traces" ref={traces} style={{ top: `${RULER_H}px`, width: `${size().w}px`, height: `${plotH()}px` }} />
        <canvas class="wf-overlay" ref={overlay} style={{ top: "0px", width: `${size().w}px`, height: `${size().h}px` }} />
        <CaptureInfo view={v} plotW={size().w} plotH={size().h} />
        <Show when={arrow()}>
          {(a) => (
            <button
              class="edge-arrow"
              classList={{ prev: a().dir < 0, next: a().dir > 0 }}
              style={{ top: `${a().y - ARROW_SIZE / 2}px` }}
              title={a().dir < 0 ? "Go to the previous transition" : "Go to the next transition"}
              onClick={() => v.edgeStep(a().dir, v.viewWidth, true, a().channel)}
            >
              {a().dir < 0 ? "‹" : "›"}
            </button>
          )}
        </Show>
        <Show when={contentH() > plotH()}>
          <div
            class="wf-vscroll"
            style={{ top: "36px", bottom: `${stripH() + 2}px` }}
            onPointerDown={(e) => {
              e.stopPropagation();
              const track = e.currentTarget.getBoundingClientRect();
              const thumbH = Math.max(0.1, plotH() / contentH()) * track.height;
              const thumbTop = maxScroll() ? (v.scrollTop[0]() / maxScroll()) * (track.height - thumbH) : 0;
              const y = e.clientY - track.top;
              const grabAt = y >= thumbTop && y <= thumbTop + thumbH ? y - thumbTop : thumbH / 2;
              const span = Math.max(1, track.height - Math.max(24, thumbH));
              const moveTo = (cy: number) => v.scrollTop[1](Math.min(maxScroll(), Math.max(0, ((cy - track.top - grabAt) / span) * maxScroll())));
              moveTo(e.clientY);
              const el = e.currentTarget;
              el.setPointerCapture(e.pointerId);
              const mv = (ev: PointerEvent) => moveTo(ev.clientY);
              const done = () => {
                el.removeEventListener("pointermove", mv);
                el.removeEventListener("pointerup", done);
              };
              el.addEventListener("pointermove", mv);
              el.addEventListener("pointerup", done);
            }}
          >
            <div
              class="wf-vthumb"
              style={{
                height: `${Math.max(10, (plotH() / contentH()) * 100)}%`,
                top: `${maxScroll() ? (v.scrollTop[0]() / maxScroll()) * (100 - Math.max(10, (plotH() / contentH()) * 100)) : 0}%`,
              }}
            />
          </div>
        </Show>
        <Show when={glError()}>
          <div class="wf-nogl">{"WebGL2 unavailable: " + glError()}</div>
        </Show>
        <Show when={waitingText(v)}>
          <div class="wf-waiting">
            <span class="wf-spinner" />
            {waitingText(v)}
          </div>
        </Show>
        <div class="wf-tools bottom-left" style={{ bottom: `${stripH() + 4}px` }}>
          <button class="icon-btn" title="Zoom in" disabled={!v.canZoomIn()} onClick={() => v.zoomCentre(0.5, v.viewWidth)}>
            +
          </button>
          <button
            class="icon-btn"
            classList={{ active: zoomSel() !== null }}
            title="Zoom on a selection (2 clicks, Esc to cancel)"
            disabled={!v.hasData()}
            onClick={() => {
              setZoomSel(zoomSel() ? null : { start: null });
              schedule();
            }}
          >
            ⬚
          </button>
          <button class="icon-btn" title="Show the entire acquisition" disabled={!v.hasData()} onClick={() => v.fitAll(v.viewWidth)}>
            ↔
          </button>
          <button class="icon-btn" title="Zoom out" disabled={!v.canZoomOut(v.viewWidth)} onClick={() => v.zoomCentre(2, v.viewWidth)}>
            −
          </button>
        </div>
        <div class="wf-tools bottom-right" style={{ bottom: `${stripH() + 4}px` }}>
          <button
            class="icon-btn"
            classList={{ active: v.followLive[0]() }}
            title="Follow the most recent data (live mode)"
            onClick={() => v.toggleFollowLive(v.viewWidth)}
          >
            ⇥
          </button>
        </div>
      </div>
      <Show when={menu()}>
        {(m) => {
          useEscape(() => setMenu(null));
          const all = () => rows();
          const selected = () => (m().row ? v.selectedRows[0]().includes(m().row!) : false);
          const keep = () => (selected() ? v.selectedRows[0]() : m().row ? [m().row!] : []);
          const sel = () => v.selectedRows[0]().filter((k) => !k.startsWith("gen:"));
          const allPinned = () => sel().length > 0 && sel().every((k) => v.pinnedRows[0]().has(k));
          const choose = (f: () => void) => () => {
            f();
            setMenu(null);
          };
          return (
            <div class="wf-context wf-menu" style={{ left: `${m().x}px`, top: `${m().y}px` }}>
              <Show when={m().plot}>
                <button class="wf-menu-item" onClick={choose(() => void saveImage(viewImage()))}>
                  Save image as…
                </button>
                <button class="wf-menu-item" onClick={choose(() => void copyImage(viewImage()))}>
                  Copy image
                </button>
              </Show>
              <Show when={m().row}>
                <Show when={m().plot}>
                  <div class="wf-menu-sep" />
                </Show>
                <Show when={!m().plot && isCurveKey(m().row!)}>
                  <button
                    class="wf-menu-item"
                    title={(trackOf(m().row!)?.desc.min ?? 0) > 0 ? undefined : "This curve reaches zero or below, which has no logarithm"}
                    onClick={choose(() => v.toggleVacLog(m().row!))}
                  >
                    {v.vacViews[0]()[m().row!]?.log ? "Linear scale" : "Logarithmic scale"}
                  </button>
                  <div class="wf-menu-sep" />
                </Show>
                <button
                  class="wf-menu-item"
                  disabled={keep().length >= all().length}
                  onClick={choose(() => v.hideOtherRows(keep(), all()))}
                >
                  Hide other channels
                </button>
                <Show when={selected() && sel().length > 0}>
                  <button class="wf-menu-item" onClick={choose(() => v.pinRows(sel(), !allPinned()))}>
                    {allPinned() ? "Unpin selection" : "Pin selection"}
                  </button>
                </Show>
                <Show when={selected()}>
                  <button
                    class="wf-menu-item"
                    disabled={v.selectedRows[0]().length >= all().length}
                    onClick={choose(() => v.hideRows(v.selectedRows[0]()))}
                  >
                    Hide selection
                  </button>
                </Show>
                <Show when={isGenerationKey(m().row!)}>
                  {(() => {
                    const fill = (source: "capture" | "high" | "low") => choose(() => v.conn.fillGenerationChannel(channelIndexOf(m().row!) ?? 0, source));
                    return (
                      <>
                        <button class="wf-menu-item" onClick={fill("capture")}>
                          Copy the capture
                        </button>
                        <button class="wf-menu-item" onClick={fill("high")}>
                          Set to high level
                        </button>
                        <button class="wf-menu-item" onClick={fill("low")}>
                          Set to low level
                        </button>
                      </>
                    );
                  })()}
                </Show>
                <Show when={isCurveKey(m().row!)}>
                  <button class="wf-menu-item" onClick={choose(() => setColorFor(m().row!))}>
                    Change signal color…
                  </button>
                </Show>
              </Show>
            </div>
          );
        }}
      </Show>
      <Show when={colorFor() ? trackOf(colorFor()!) : null}>
        {(t) => (
          <ColorDialog
            name={t().name}
            label={curveLabel(t().key)}
            color={rowColour(t().key)}
            scriptColor={t().desc.color}
            onApply={(c) => v.setVacView(t().key, { color: c })}
            onClose={() => setColorFor(null)}
          />
        )}
      </Show>
    </div>
  );
}

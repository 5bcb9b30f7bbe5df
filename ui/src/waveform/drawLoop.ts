// The draw loop: one frame per change, the view's tile uploaded when it
// changes, the traces drawn by WebGL and the overlay painted over them.
// A tab that is not shown keeps its context and tiles but draws nothing.
import { createEffect, on, onCleanup, onMount } from "solid-js";
import { channelKeyOf } from "../viewmodel/workspaceView";
import { TileCache } from "./tileCache";
import { WaveRenderer } from "./renderer";
import { RULER_H } from "./overlayMetrics";
import { paintOverlay } from "./overlayPainter";
import { markDataFrame, recordApply, recordTotal } from "./tileStats";
import { CurveLayer } from "./curveLayer";
import { ItemPoints } from "./itemPainter";
import { exportInput, renderImage } from "./imageExport";
import { touchDrawn } from "./drawnInputs";
import { overlayScene } from "./overlayScene";
import { themeCounter } from "../theme/themes";
import { settings } from "../settings/settings";
import { annotateOf } from "../annotate";
import type { Tile } from "../session/tiles";
import type { RowPress } from "./rowPress";
import { keysOf, type WaveModel } from "./waveModel";

export function createDrawLoop(
  m: WaveModel,
  press: RowPress,
  miniImage: () => HTMLCanvasElement | null,
  onWidth?: (w: number) => void,
  shown: () => boolean = () => true,
) {
  const v = m.v;
  const rowDrag = press.rowDrag;
  let renderer: WaveRenderer | null = null;
  let frame: number | null = null;
  let lastViewChange = performance.now();
  let onGpu: Tile | null = null;
  let approx = false;
  /** Frames drawn without any tile while the capture has data (for the benchmark). */
  let bareFrames = 0;
  /** Whether something other than a landing tile asked for the next frame. */
  let framePaint = false;

  // A tile that lands only redraws when the view's tile changes (see step).
  const cache = new TileCache(v.conn.data, () => schedule(false));
  const curves = new CurveLayer(v.conn.data, () => schedule());
  const points = new ItemPoints(
    (it) => v.conn.data.itemPoints(it.instanceId, it.channel, it.start, it.end),
    () => schedule(),
  );

  function schedule(paint = true): void {
    if (paint) framePaint = true;
    if (frame !== null || !shown()) return;
    frame = requestAnimationFrame(() => {
      frame = null;
      const paint = framePaint;
      framePaint = false;
      step(paint);
    });
  }
  m.schedule = schedule;

  // A computing measure's dots move every 350 ms.
  let soon: ReturnType<typeof setTimeout> | null = null;
  function repaintSoon(): void {
    if (soon !== null) return;
    soon = setTimeout(() => {
      soon = null;
      schedule();
    }, 350);
  }

  function step(paint = true): void {
    rowDrag.step(performance.now());
    const { w } = m.size();
    const dpr = window.devicePixelRatio || 1;
    const list = m.rows();
    const keys = keysOf(list);
    const vp = v.viewport.current[0]();
    const capturing = v.capture.isCapturing();
    const total = v.capture.lastSample[0]();
    const dataEnd = capturing ? total : Math.max(total, v.conn.generation.generation().samples);
    const dataGen = v.conn.capture.serverDataGen * 65536 + (v.conn.generation.generation().data_gen % 65536);
    cache.growingTo = capturing ? Math.max(total, v.conn.capture.requestedSamples) : null;
    const tile = cache.view(vp, Math.floor(w), keys, dataGen, dataEnd, v.viewport.followLive[0]());
    const wasApprox = approx;
    const shown = onGpu;
    approx = cache.approx;
    if (renderer && tile && tile !== onGpu && !v.capture.collectingSamples[0]()) {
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
    if (v.capture.collectingSamples[0]()) onGpu = null;
    v.viewport.setDrawnEnd(cache.drawnEnd);
    // Tiles that land off the view (overview, look-ahead beyond the assembly) change nothing on
    // screen: drawing anyway would cost a whole composited frame on software GPUs.
    if (paint || onGpu !== shown || approx !== wasApprox) {
      // While the GPU is a frame behind, this one waits for the next animation frame.
      if (renderer?.behind(performance.now())) schedule();
      else draw(dpr);
    }
    (window as unknown as { __waveView: unknown }).__waveView = {
      first: vp.first,
      spp: vp.spp,
      width: Math.floor(w),
      rowTop: RULER_H,
      unit: m.unit(),
      scrollTop: v.scrollTop[0](),
      rows: list,
      colors: list.map(m.look.rowColour),
      approx,
      tilesSent: cache.sent,
      bareFrames,
      hexSel: v.selection.hexSelection[0](),
      item: v.selection.selectedItem[0](),
    };
  }

  function fitCanvas(c: HTMLCanvasElement, w: number, h: number): void {
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
    }
  }

  function drawTraces(dpr: number, list: string[], lift: { from: number; count: number } | null): void {
    if (!renderer) return;
    const tileCh = onGpu?.req.channels ?? [];
    const layout = new Float32Array(Math.max(1, list.length) * 4);
    const pinned = m.pinnedCount();
    const st = v.scrollTop[0]();
    list.forEach((k, i) => {
      // Pinned rows move with the scroll, so they stay in place on screen.
      const top = (m.rowTop(i) + (i < pinned ? st : 0)) * dpr;
      const ch = channelKeyOf(k);
      layout.set([top, m.bandH(i) * dpr, m.rowH(i) * dpr, ch === null ? -1 : tileCh.indexOf(ch)], i * 4);
    });
    const base = {
      colors: list.map(m.look.rowColour),
      dashed: list.map(() => false),
      provisional: list.map(() => false),
      layout,
      rows: list.length,
      dpr,
      yOffset: st * dpr,
      liftFrom: lift?.from ?? 0,
      liftCount: lift?.count ?? 0,
      pinnedCount: pinned,
      pinnedH: m.pinnedH() * dpr,
    };
    const keys = keysOf(list);
    const sameChannels = onGpu && onGpu.req.channels.length === keys.length && onGpu.req.channels.every((c, i) => c === keys[i]);
    if (onGpu && sameChannels) {
      markDataFrame();
      const vp = v.viewport.current[0]();
      renderer.draw({
        ...base,
        colOff: (vp.first - onGpu.req.first) / onGpu.req.spp,
        colScale: vp.spp / onGpu.req.spp,
        filled: settings().filledWaveform.get(),
        substitute: approx,
      });
    } else {
      if (onGpu) schedule();
      if (v.capture.hasData()) bareFrames++;
      renderer.drawBackground(base);
    }
  }

  function draw(dpr: number): void {
    const { w, h } = m.size();
    fitCanvas(m.el.traces, Math.max(1, Math.floor(w * dpr)), Math.max(1, Math.floor(m.plotH() * dpr)));
    fitCanvas(m.el.overlay, Math.max(1, Math.floor(w * dpr)), Math.max(1, Math.floor(h * dpr)));
    const list = m.rows();
    const lift = rowDrag.liftRange(list);
    drawTraces(dpr, list, lift);
    // Painted on the CPU and handed over as one image: on a software GPU, drawing the overlay's
    // text and lines through the GPU every frame cost more than the whole rest of the frame.
    const ctx = m.el.overlay.getContext("2d", { willReadFrequently: true });
    if (ctx) paintOverlay(ctx, overlayScene(m, dpr, { curves, points, miniImage, onGpu, lift }));
    // The moved measure shows "Calculating" too.
    if (m.measures().some((x) => x.computing) || annotateOf(v).movingMeasure() !== null) repaintSoon();
    if (performance.now() - v.selection.selectedItemAt < 360) schedule();
  }

  /** The view as a PNG: the trace canvas keeps nothing between frames, so both are drawn first. */
  function viewImage(): Promise<Blob> {
    const dpr = window.devicePixelRatio || 1;
    renderer?.forget();
    draw(dpr);
    return renderImage(exportInput(m, dpr));
  }

  // Shown again: a full frame (the canvas may have lost its buffer while out of the page).
  createEffect(
    on(shown, (on) => {
      if (!on) {
        if (frame !== null) cancelAnimationFrame(frame);
        frame = null;
        return;
      }
      // Draws the canvases now, so that a reader in the same task sees the traces.
      (window as unknown as { __waveRedraw: () => void }).__waveRedraw = () => {
        renderer?.forget();
        draw(window.devicePixelRatio || 1);
      };
      // A whole frame in the next animation frame, drawn once with whatever else changed by then.
      (window as unknown as { __waveRedrawNext: () => void }).__waveRedrawNext = () => {
        renderer?.forget();
        schedule();
      };
      renderer?.forget();
      schedule();
    }),
  );

  onMount(() => {
    try {
      renderer = new WaveRenderer(m.el.traces);
      cache.maxColumns = renderer.maxTextureSize;
    } catch (e) {
      m.setGlError(e instanceof Error ? e.message : String(e));
    }
    const ro = new ResizeObserver(() => {
      // Taken out of the page, the plot measures nothing: its size stays for when it is back.
      if (!m.el.plot.isConnected) return;
      const r = m.el.plot.getBoundingClientRect();
      const was = m.size();
      m.setSize({ w: r.width, h: r.height });
      v.viewport.viewWidth = Math.floor(r.width) || 1200;
      onWidth?.(v.viewport.viewWidth);
      if (!v.capture.viewInitialized && r.width > 0) {
        v.capture.viewInitialized = true;
        if (v.capture.hasData()) v.viewport.fitAllNow(v.viewport.viewWidth);
      }
      // Put back into the page at the same size: the shown effect has already asked for the frame.
      if (r.width !== was.w || r.height !== was.h) schedule();
    });
    ro.observe(m.el.plot);
    onCleanup(() => ro.disconnect());
  });

  // Anything drawn changes: one frame.
  createEffect(() => {
    v.viewport.current[0]();
    lastViewChange = performance.now();
    touchDrawn(m);
    schedule();
  });
  createEffect(() => {
    themeCounter();
    if (renderer) {
      try {
        renderer.retheme();
      } catch (e) {
        m.setGlError(e instanceof Error ? e.message : String(e));
      }
    }
    schedule();
  });

  // A large decoder instance is fetched around what is shown.
  createEffect(() => {
    const vp = v.viewport.current[0]();
    v.conn.data.itemsView({ first: vp.first, spp: vp.spp, width: m.size().w, dpr: window.devicePixelRatio || 1 });
  });

  // Curve tiles follow the view and the data.
  createEffect(() =>
    curves.update(m.tracks(), v.rows.vacViews[0](), v.viewport.current[0](), m.size().w, v.capture.dataVersion[0](), v.capture.totalSamples()),
  );
  createEffect(() => {
    v.rows.vacViews[0]();
    m.tracks();
    schedule();
  });

  onCleanup(() => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (soon !== null) clearTimeout(soon);
    curves.dispose();
    v.viewport.cancelViewAnimation();
    // Browsers keep only so many contexts alive: a released tab gives its own back at once.
    renderer?.release();
    renderer = null;
  });

  return { schedule, viewImage };
}

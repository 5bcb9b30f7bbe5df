// The miniview: one overview tile over the whole capture, fetched again when
// its inputs change, painted into a small canvas.
import { createEffect, createMemo, createSignal } from "solid-js";
import { channelKeyOf, isCurveKey } from "../viewmodel/workspaceView";
import { MINI_H, miniviewPixels } from "./miniview";
import { stripLeft } from "./overlayMetrics";
import { drawingPalette, hexRgb, themeCounter } from "../theme/themes";
import { settings } from "../settings/settings";
import type { Tile } from "../session/tiles";
import { keysOf, type WaveModel } from "./waveModel";

export function createMiniview(m: WaveModel) {
  const v = m.v;
  const [miniTile, setMiniTile] = createSignal<Tile | null>(null);
  let miniSeq = 0;
  // The overview tile depends on which channels are shown, not on their order (rows being dragged).
  const miniKeys = createMemo(() => keysOf(m.rows()).sort((a, b) => a - b), undefined, { equals: (a, b) => a.join() === b.join() });
  createEffect(() => {
    if (!settings().miniview.get()) return setMiniTile(null);
    const total = v.capture.totalSamples();
    const width = Math.max(50, Math.round(m.size().w - 36 - stripLeft(m.look.headerW())));
    const keys = miniKeys();
    v.capture.dataVersion[0]();
    if (!(total > 0) || !keys.length) return setMiniTile(null);
    const seq = ++miniSeq;
    void v.conn.data.renderTile({ first: 0, spp: total / width, width, channels: keys }).then((t) => {
      if (seq === miniSeq && t) setMiniTile(t);
    });
  });
  const miniImage = createMemo(() => {
    // Painted in the theme's colours: a new theme paints it again.
    themeCounter();
    const t = miniTile();
    if (!t) return null;
    const cols = t.req.width;
    const total = v.capture.totalSamples();
    const list = m.rows();
    const trk = m.tracks();
    const px = miniviewPixels(
      list.map((k) => {
        const ch = channelKeyOf(k);
        const tr = isCurveKey(k) ? trk.find((x) => x.key === k) : undefined;
        const span: [number, number] | null =
          tr && tr.desc.first_sample !== null && total > 0 ? [(tr.desc.first_sample / total) * cols, ((tr.desc.last_sample ?? total) / total) * cols] : null;
        return {
          weight: v.rows.rowWeight(k, trk),
          color: hexRgb(m.look.rowColour(k)),
          tileRow: ch === null ? null : t.req.channels.indexOf(ch),
          curve: isCurveKey(k),
          curveSpan: span,
        };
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
    m.schedule();
  });
  return miniImage;
}

// A press on a row header: a click, or a drag of the rows once it moves
// (the click that follows a drag is dropped).
import { onCleanup } from "solid-js";
import { RowDrag } from "./rowDragSession";
import { RULER_H } from "./overlayMetrics";
import { settings } from "../settings/settings";
import type { WaveModel } from "./waveModel";

export function createRowPress(m: WaveModel) {
  const v = m.v;
  const rowDrag = new RowDrag({
    rows: m.rows,
    tops: () => m.geom().tops,
    heights: () => m.geom().hs,
    contentH: m.contentH,
    pinnedCount: m.pinnedCount,
    viewH: m.plotH,
    scroll: () => v.scrollTop[0](),
    setScroll: (t) => v.scrollTop[1](t),
    maxScroll: m.maxScroll,
    selected: () => v.selection.selectedRows[0](),
    select: (k) => v.selection.selectRow(k),
    groupRows: (k, a) => v.rows.groupRows(k, a),
    moveRow: (k, t, a) => v.rows.moveRow(k, t, a),
    reordered: () => v.pushUiState(settings().dirtyOnView.get()),
    motion: () => (settings().rowDragMotion.get() === "snap" ? "snap" : "glide"),
    frame: () => m.schedule(),
  });
  m.topOf = (key) => rowDrag.topOf(key);

  let endRowPress: (() => void) | null = null;
  function pressRow(e: PointerEvent, key: string): void {
    if (e.button !== 0 || (e.target as HTMLElement).closest(".wf-chip, .wf-rename, .vac-tools, .vac-scroll, .vac-grip, button, input")) return;
    endRowPress?.();
    const rowsY = (clientY: number) => clientY - m.el.plot.getBoundingClientRect().top - RULER_H;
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
  onCleanup(() => {
    endRowPress?.();
    rowDrag.stop();
  });
  return { rowDrag, pressRow };
}

export type RowPress = ReturnType<typeof createRowPress>;

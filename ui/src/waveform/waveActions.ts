// The waveform's application actions (zoom, scroll, channel and edge steps),
// its Escape handling and the effects that keep the view in bounds.
import { createEffect, on, onCleanup, untrack } from "solid-js";
import { registerAction } from "../settings/shortcuts";
import type { WaveModel } from "./waveModel";
import { registerAnnotateActions } from "../annotate";

/** The keys reach only the tab that is shown: its bindings live while it is. */
export function registerWaveActions(m: WaveModel, shown: () => boolean = () => true): void {
  const v = m.v;
  createEffect(() => {
    if (shown()) untrack(() => bindKeys(m));
  });

  createEffect(on(v.conn.data.transitionCounter, () => untrack(() => v.edges.retryEdgeStep(v.viewport.viewWidth)), { defer: true }));

  // Only a new fit request fits; what the fit reads must not re-run it.
  createEffect(on(v.fitEpoch[0], () => untrack(() => v.viewport.fitAllNow(v.viewport.viewWidth)), { defer: true }));

  // The scroll stays within the content.
  createEffect(() => {
    const max = m.maxScroll();
    if (v.scrollTop[0]() > max) v.scrollTop[1](max);
  });
}

function bindKeys(m: WaveModel): void {
  const v = m.v;
  registerAnnotateActions(v);
  registerAction("view.zoomIn", () => v.viewport.canZoomIn() && v.viewport.zoomCentre(0.5, v.viewport.viewWidth));
  registerAction("view.zoomOut", () => v.viewport.canZoomOut(v.viewport.viewWidth) && v.viewport.zoomCentre(2, v.viewport.viewWidth));
  registerAction("view.zoomFit", () => {
    v.viewport.breakFollow();
    v.viewport.fitAll(v.viewport.viewWidth);
  });
  registerAction("capture.live", () => v.viewport.toggleFollowLive(v.viewport.viewWidth));
  registerAction("view.trigger", () => {
    const t = m.markers().find((x) => x.trigger);
    if (!t) return;
    v.viewport.breakFollow();
    v.viewport.centerOn(t.sample, v.viewport.viewWidth);
  });
  registerAction("nav.scrollLeft", () => {
    v.viewport.breakFollow();
    v.viewport.panBy(v.viewport.viewWidth * 0.1, v.viewport.viewWidth);
  });
  registerAction("nav.scrollRight", () => {
    v.viewport.breakFollow();
    v.viewport.panBy(-v.viewport.viewWidth * 0.1, v.viewport.viewWidth);
  });
  registerAction("nav.scrollUp", () => m.scrollBy(-(m.rows().length ? m.rowH(0) : 36)));
  registerAction("nav.scrollDown", () => m.scrollBy(m.rows().length ? m.rowH(0) : 36));

  function scrollIntoView(key: string) {
    const i = m.rows().indexOf(key);
    if (i < 0) return;
    const top = m.rowTop(i);
    const st = v.scrollTop[0]();
    if (top < st) v.scrollTop[1](top);
    else if (top + m.rowH(i) > st + m.plotH()) v.scrollTop[1](Math.min(m.maxScroll(), top + m.rowH(i) - m.plotH()));
  }
  const stepRow = (dir: 1 | -1, extend: boolean) => {
    const key = v.selection.stepRow(dir, extend);
    if (key) scrollIntoView(key);
  };
  registerAction("nav.channelNext", () => stepRow(1, false));
  registerAction("nav.channelPrev", () => stepRow(-1, false));
  registerAction("nav.channelExtendNext", () => stepRow(1, true));
  registerAction("nav.channelExtendPrev", () => stepRow(-1, true));
  const edge = (dir: 1 | -1, repeat: boolean) => {
    const key = v.selection.currentRow[0]();
    if (key) scrollIntoView(key);
    v.edges.edgeStep(dir, v.viewport.viewWidth, !repeat);
  };
  registerAction("nav.edgeNext", (r) => edge(1, r));
  registerAction("nav.edgePrev", (r) => edge(-1, r));

  {
    const key = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      if (m.menu()) m.setMenu(null);
      else if (m.hiddenMenu()) m.setHiddenMenu(false);
      else if (m.zoomSel()) m.setZoomSel(null);
      else v.selection.clearSelection();
      m.schedule();
    };
    const press = (e: PointerEvent) => {
      if (m.menu() && !(e.target as HTMLElement).closest(".wf-context")) m.setMenu(null);
    };
    const move = (e: PointerEvent) => {
      if (m.frozenUnit()) m.pointerMoved(e.clientX, e.clientY);
    };
    window.addEventListener("keydown", key);
    window.addEventListener("pointerdown", press, true);
    window.addEventListener("pointermove", move, true);
    onCleanup(() => {
      window.removeEventListener("keydown", key);
      window.removeEventListener("pointerdown", press, true);
      window.removeEventListener("pointermove", move, true);
    });
  }
}

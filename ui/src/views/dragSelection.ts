// The drag selection of a list view and the hex selection it feeds: the
// spans this view set are remembered, so that another view's or window's
// spans take the selection over.
import { createEffect, createSignal, on, onCleanup } from "solid-js";
import type { SelectedItem, WorkspaceView } from "../viewmodel/workspaceView";
import { sameSpans, selBounds, type Sel } from "./rangeSelection";
import type { ViewOps } from "./viewLinkOps";

export function createDragSelection(o: {
  ws: WorkspaceView;
  ops: ViewOps;
  initial: Sel | null;
  /** A selection of one row does not count (the Raw View selects that row's item instead). */
  needsTwo?: boolean;
  store: (sel: Sel | null) => void;
  /** The per-channel spans of the loaded rows in [lo, hi]. */
  spans: (lo: number, hi: number) => SelectedItem[];
}) {
  const [sel, setSelRaw] = createSignal<Sel | null>(o.initial);
  let dragging = false;
  let mine: SelectedItem[] | null = null;
  const effective = () => {
    const s = sel();
    return s && o.needsTwo && s.anchor === s.focus ? null : s;
  };
  const set = (s: Sel | null) => {
    setSelRaw(s);
    o.store(s && o.needsTwo && s.anchor === s.focus ? null : s);
  };
  const up = () => {
    if (!dragging) return;
    dragging = false;
    if (o.needsTwo && sel() && sel()!.anchor === sel()!.focus) set(null);
  };
  window.addEventListener("pointerup", up);
  onCleanup(() => window.removeEventListener("pointerup", up));

  createEffect(() => {
    o.ws.dataVersion[0]();
    o.ws.listVersion[0]();
    const b = selBounds(effective());
    if (b) {
      const spans = o.spans(b[0], b[1]);
      if (mine === null || !sameSpans(spans, mine)) {
        mine = spans;
        o.ops.setHexSelection(spans);
      }
    } else if (mine !== null && !dragging) {
      mine = null;
      o.ops.setHexSelection([]);
    }
  });
  createEffect(
    on(o.ws.hexSelection[0], (hs) => {
      if (mine !== null && !sameSpans(hs, mine)) {
        mine = null;
        set(null);
      }
    }, { defer: true }),
  );
  return {
    sel: effective,
    dragging: () => dragging,
    press(index: number) {
      dragging = true;
      set({ anchor: index, focus: index });
    },
    enter(index: number) {
      const s = sel();
      if (dragging && s && s.focus !== index) set({ anchor: s.anchor, focus: index });
    },
    clear() {
      set(null);
    },
    select(anchor: number, focus: number) {
      set({ anchor, focus });
    },
    /** Drops the spans this view set (the view closes). */
    release() {
      if (mine !== null) o.ops.setHexSelection([]);
      mine = null;
    },
    inSel(index: number): boolean {
      const b = selBounds(effective());
      return !!b && index >= b[0] && index <= b[1];
    },
  };
}

// The drag selection of a list view and the hex selection it feeds: the
// spans this view set are remembered, so that another view's or window's
// spans take the selection over. It is kept in the view's state as `sel`,
// and the spans it set go when the view closes.
import { createEffect, createSignal, on, onCleanup } from "solid-js";
import type { SelectedItem, WorkspaceView } from "../viewmodel/workspaceView";
import { readSel, sameSpans, selBounds, type Sel } from "./rangeSelection";
import type { ViewBase } from "./viewBase";

export function createDragSelection(o: {
  ws: WorkspaceView;
  base: ViewBase;
  /** A selection of one row does not count (the Raw View selects that row's item instead). */
  needsTwo?: boolean;
  /** The per-channel spans of the loaded rows in [lo, hi]. */
  spans: (lo: number, hi: number) => SelectedItem[];
}) {
  const ops = o.base.ops;
  const store = (s: Sel | null) => o.base.write({ sel: s ? [s.anchor, s.focus] : null });
  const [sel, setSelRaw] = createSignal<Sel | null>(readSel(o.base.stored.sel));
  let dragging = false;
  let mine: SelectedItem[] | null = null;
  const effective = () => {
    const s = sel();
    return s && o.needsTwo && s.anchor === s.focus ? null : s;
  };
  const set = (s: Sel | null) => {
    setSelRaw(s);
    store(s && o.needsTwo && s.anchor === s.focus ? null : s);
  };
  const up = () => {
    if (!dragging) return;
    dragging = false;
    if (o.needsTwo && sel() && sel()!.anchor === sel()!.focus) set(null);
  };
  window.addEventListener("pointerup", up);
  onCleanup(() => window.removeEventListener("pointerup", up));
  // The view closes: the spans it set go.
  onCleanup(() => release());

  createEffect(() => {
    o.ws.capture.dataVersion[0]();
    o.ws.capture.listVersion[0]();
    const b = selBounds(effective());
    if (b) {
      const spans = o.spans(b[0], b[1]);
      if (mine === null || !sameSpans(spans, mine)) {
        mine = spans;
        ops.setHexSelection(spans);
      }
    } else if (mine !== null && !dragging) {
      mine = null;
      ops.setHexSelection([]);
    }
  });
  createEffect(
    on(
      o.ws.selection.hexSelection[0],
      (hs) => {
        if (mine !== null && !sameSpans(hs, mine)) {
          mine = null;
          set(null);
        }
      },
      { defer: true },
    ),
  );
  const release = () => {
    if (mine !== null) ops.setHexSelection([]);
    mine = null;
  };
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
    inSel(index: number): boolean {
      const b = selBounds(effective());
      return !!b && index >= b[0] && index <= b[1];
    },
  };
}

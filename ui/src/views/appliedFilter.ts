// A filtered view's filter goes to the data source on every change; a filter
// of another identity makes the window ask again, and after the first one
// starts the list over: selection cleared, scroll 0.
import { createEffect, untrack } from "solid-js";
import { rowFilterKey, type RowFilter } from "../format/parse";
import type { ListState } from "../kit/VList";
import type { FilterState, ViewBase } from "./viewBase";

export function applyRowFilter(o: {
  f: FilterState;
  base: ViewBase;
  send: (rf: RowFilter) => void;
  changed: () => void;
  clearSelection: () => void;
  list: () => ListState | undefined;
}): void {
  let appliedKey: string | null = null;
  createEffect(() => {
    const rf = o.f.rowFilter(o.base.sampleRate(), o.base.stateMode());
    const key = rowFilterKey(rf);
    o.send(rf);
    if (key !== appliedKey) untrack(o.changed);
    if (appliedKey !== null && key !== appliedKey)
      untrack(() => {
        o.clearSelection();
        o.base.write({ scroll: 0 });
        o.list()?.scrollTo(0);
      });
    appliedKey = key;
  });
}

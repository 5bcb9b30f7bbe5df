// One virtualised row window for every list view: it knows the row height,
// the overscan and the scroll; a view gives it a row source (a paged fetcher
// with a cache, which answers what it holds and fetches the rest) and a row
// renderer. Millions of rows cost only the rows on screen.
import { For, createMemo, createSignal, onCleanup, onMount, type JSX } from "solid-js";
import { maxRowScroll, rowWindow } from "./rowWindow";

export type RowSource<T> = {
  count(): number;
  /** The held rows of the range, each carrying its own index; missing ones may be fetched meanwhile. */
  rows(offset: number, count: number): T[];
};

export function RowWindow<T extends { index: number }>(props: {
  source: RowSource<T>;
  rowHeight: number;
  overscan?: number;
  /** Bumped by the view when the source's rows changed. */
  version?: () => unknown;
  class?: string;
  renderRow: (row: T) => JSX.Element;
}) {
  let el!: HTMLDivElement;
  const [scrollTop, setScrollTop] = createSignal(0);
  const [viewH, setViewH] = createSignal(0);
  const count = () => {
    props.version?.();
    return props.source.count();
  };
  const range = createMemo(() => rowWindow(scrollTop(), viewH(), props.rowHeight, count(), props.overscan ?? 8));
  const rows = createMemo(() => {
    props.version?.();
    const r = range();
    return props.source.rows(r.first, r.count);
  });
  onMount(() => {
    const ro = new ResizeObserver(() => setViewH(el.clientHeight));
    ro.observe(el);
    setViewH(el.clientHeight);
    onCleanup(() => ro.disconnect());
  });
  const onScroll = () => setScrollTop(Math.min(el.scrollTop, maxRowScroll(viewH(), props.rowHeight, count())));
  return (
    <div class={"row-window " + (props.class ?? "")} ref={el} style={{ overflow: "auto", position: "relative" }} onScroll={onScroll}>
      <div style={{ height: `${count() * props.rowHeight}px`, position: "relative" }}>
        <For each={rows()}>
          {(row) => (
            <div class="row-window-row" style={{ position: "absolute", top: `${row.index * props.rowHeight}px`, height: `${props.rowHeight}px`, left: "0", right: "0" }}>
              {props.renderRow(row)}
            </div>
          )}
        </For>
      </div>
    </div>
  );
}

// The virtualised list every long view sits on: a `vlist` whose inner element
// is as tall as all rows, and a viewport holding only the row window.
import { For, createMemo, createSignal, onCleanup, onMount, type Accessor, type JSX } from "solid-js";
import { listWindow, windowPairs, type ListWindow, type Pair } from "./listWindow";
import { ScrollRestore } from "./scrollRestore";

export type ListState = {
  win: Accessor<ListWindow>;
  el: () => HTMLDivElement | undefined;
  scrollTo: (top: number) => void;
};

export function VList<T>(props: {
  class?: string;
  rowH: number;
  count: () => number;
  /** The rows held for a window stretch, by position (null where not held). */
  rowsAt: (first: number, size: number, visible: number) => (T | null)[];
  same?: (a: T, b: T) => boolean;
  renderRow: (p: Pair<T>, pos: Accessor<number>) => JSX.Element;
  storedScroll: number;
  onScrollTop: (top: number) => void;
  state?: (s: ListState) => void;
  onListPointerDown?: (e: PointerEvent) => void;
  overlay?: (win: Accessor<ListWindow>) => JSX.Element;
  children?: JSX.Element;
}) {
  let el: HTMLDivElement | undefined;
  const [top, setTop] = createSignal(0);
  const [clientH, setClientH] = createSignal<number | null>(null);
  const win = createMemo(() => listWindow(props.count(), props.rowH, top(), clientH()));
  let prev: Pair<T>[] = [];
  const pairs = createMemo(() => {
    const w = win();
    const count = props.count();
    const rows = props.rowsAt(w.first, w.size, w.visible);
    const padded: (T | null)[] = [];
    for (let i = 0; i < w.size; i++) padded.push(w.first + i < count ? (rows[i] ?? null) : null);
    prev = windowPairs(prev, w.first, padded, props.same);
    return prev;
  });
  const restore = new ScrollRestore(props.storedScroll);
  onMount(() => {
    const ro = new ResizeObserver(() => {
      if (!el) return;
      setClientH(el.clientHeight);
      restore.resized(el);
    });
    ro.observe(el!);
    ro.observe(el!.firstElementChild!);
    setClientH(el!.clientHeight);
    onCleanup(() => ro.disconnect());
  });
  props.state?.({
    win,
    el: () => el,
    scrollTo: (t) => {
      if (el) el.scrollTop = t;
      setTop(t);
      props.onScrollTop(t);
    },
  });
  return (
    <div
      class={"vlist " + (props.class ?? "")}
      ref={el}
      onScroll={() => {
        setTop(el!.scrollTop);
        restore.scrolled(el!);
        props.onScrollTop(el!.scrollTop);
      }}
      onPointerDown={(e) => props.onListPointerDown?.(e)}
    >
      <div class="vlist-inner" style={{ height: `${props.count() * props.rowH}px` }}>
        <div class="vlist-vp" style={{ top: `${win().first * props.rowH}px` }}>
          <For each={pairs()}>
            {(p) => {
              const pos = () => p.index - win().first;
              return (
                <div class="vlist-slot" style={{ top: `${pos() * props.rowH}px`, height: `${props.rowH}px`, display: p.index < props.count() ? undefined : "none" }}>
                  {props.renderRow(p, pos)}
                </div>
              );
            }}
          </For>
        </div>
        {props.overlay?.(win)}
      </div>
      {props.children}
    </div>
  );
}

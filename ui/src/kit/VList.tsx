// The virtualised list every long view sits on: a `vlist` whose inner element
// is as tall as all rows, and a viewport holding only the row window.
// Past the height an element can have, the inner element stays shorter than
// the rows and its scroll position is mapped onto them (see contentTop).
import { For, batch, createMemo, createSignal, onCleanup, onMount, type Accessor, type JSX } from "solid-js";
import { OVERSCAN, contentTop, innerHeight, listWindow, sameRows, scrollFor, stuckAtEnd, windowPairs, type ListWindow, type Pair } from "./listWindow";
import { ScrollRestore, type Scrollable } from "./scrollRestore";

/** A scroll this soon after a wheel, key or touch event is a step: it moves the rows by its own length. */
const STEP_MS = 400;

export type ListState = {
  win: Accessor<ListWindow>;
  el: () => HTMLDivElement | undefined;
  /** The content offset of the list's top edge (the scroll position when the inner element holds all rows). */
  top: Accessor<number>;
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
  /** Every row in the page, not only the window's: for a short list. */
  allRows?: boolean;
  storedScroll?: number;
  onScrollTop?: (top: number) => void;
  state?: (s: ListState) => void;
  onListPointerDown?: (e: PointerEvent) => void;
  onListPointerLeave?: (e: PointerEvent) => void;
  /** Drawn over the rows; `rowTop` places a row in the inner element. */
  overlay?: (win: Accessor<ListWindow>, rowTop: (index: number) => number) => JSX.Element;
  children?: JSX.Element;
}) {
  let el: HTMLDivElement | undefined;
  const [top, setTop] = createSignal(0);
  const [scrolled, setScrolled] = createSignal(0);
  const [clientH, setClientH] = createSignal<number | null>(null);
  const contentH = () => props.count() * props.rowH;
  // A scroll within a row keeps the window, so nothing below it runs again (its `offset` is that of its last change).
  const win = createMemo(() => listWindow(props.count(), props.rowH, top(), clientH(), props.allRows ? Infinity : OVERSCAN), undefined, { equals: sameRows });
  // Content px above the inner element's px at the list's top edge: 0 unless the list is scaled.
  const shift = () => top() - scrolled();
  const rowTop = (index: number) => index * props.rowH - shift();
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
  let lastScroll = 0;
  let stepAt = -Infinity;
  const step = () => (stepAt = performance.now());
  const place = (t: number, s: number) => {
    lastScroll = s;
    batch(() => {
      setTop(t);
      setScrolled(s);
    });
  };
  const scrollTo = (t: number) => {
    if (el) {
      el.scrollTop = scrollFor(t, contentH(), el.clientHeight);
      place(t, el.scrollTop);
    } else place(t, t);
    props.onScrollTop?.(t);
  };
  const onScroll = () => {
    const s = el!.scrollTop;
    const stepped = performance.now() - stepAt < STEP_MS;
    const t = contentTop(s, lastScroll, top(), contentH(), el!.clientHeight, stepped);
    place(t, s);
    // A step that ran the bar into an end the rows have not reached: the bar goes back to its place, so the next step moves.
    if (stepped && stuckAtEnd(s, t, contentH(), el!.clientHeight)) {
      el!.scrollTop = scrollFor(t, contentH(), el!.clientHeight);
      place(t, el!.scrollTop);
    }
    restore.scrolled(view);
    props.onScrollTop?.(t);
  };
  // What the restoring sees: the content offset and height, whatever the inner element's.
  const view: Scrollable = {
    get scrollTop() {
      return top();
    },
    set scrollTop(t: number) {
      scrollTo(t);
    },
    get scrollHeight() {
      return contentH();
    },
    get clientHeight() {
      return el?.clientHeight ?? 0;
    },
  };
  const restore = new ScrollRestore(props.storedScroll ?? 0);
  onMount(() => {
    const ro = new ResizeObserver(() => {
      if (!el) return;
      setClientH(el.clientHeight);
      restore.resized(view);
    });
    ro.observe(el!);
    ro.observe(el!.firstElementChild!);
    setClientH(el!.clientHeight);
    // Passive, so that the wheel does not wait for the page.
    el!.addEventListener("wheel", step, { passive: true });
    el!.addEventListener("touchmove", step, { passive: true });
    onCleanup(() => {
      ro.disconnect();
      el!.removeEventListener("wheel", step);
      el!.removeEventListener("touchmove", step);
    });
  });
  props.state?.({ win, el: () => el, top, scrollTo });
  return (
    <div
      class={"vlist " + (props.class ?? "")}
      ref={el}
      onScroll={onScroll}
      onKeyDown={step}
      onPointerDown={(e) => props.onListPointerDown?.(e)}
      onPointerLeave={(e) => props.onListPointerLeave?.(e)}
    >
      <div class="vlist-inner" style={{ height: `${innerHeight(contentH())}px` }}>
        <div class="vlist-vp" style={{ top: `${rowTop(win().first)}px` }}>
          <For each={pairs()}>
            {(p) => {
              const pos = () => p.index - win().first;
              return (
                <div
                  class="vlist-slot"
                  style={{ top: `${pos() * props.rowH}px`, height: `${props.rowH}px`, display: p.index < props.count() ? undefined : "none" }}
                >
                  {props.renderRow(p, pos)}
                </div>
              );
            }}
          </For>
        </div>
        {props.overlay?.(win, rowTop)}
      </div>
      {props.children}
    </div>
  );
}

// Closing a popup: Escape through the page's Escape stack, and a pointer press
// outside the elements that make it up (watched in the capture phase).
import { createSignal, onCleanup, onMount, type Accessor } from "solid-js";
import { pushEscape } from "./escapeStack";
import type { Rect, Size } from "./placement";

/** True when the event's target lies inside one of the elements. */
export function inside(e: Event, els: readonly (Element | null | undefined)[]): boolean {
  const t = e.target as Node | null;
  return !!t && els.some((el) => !!el && el.contains(t));
}

/**
 * While mounted: Escape calls `close`, and so does a pointer press outside
 * `parts()` (unless `ignore` says it is not one that closes).
 */
export function usePopupDismiss(close: () => void, parts: () => (Element | null | undefined)[], ignore?: (e: PointerEvent) => boolean): void {
  onMount(() => {
    const press = (e: PointerEvent) => {
      if (inside(e, parts()) || ignore?.(e)) return;
      close();
    };
    window.addEventListener("pointerdown", press, true);
    const off = pushEscape({ close });
    onCleanup(() => {
      window.removeEventListener("pointerdown", press, true);
      off();
    });
  });
}

/**
 * A popup of a button: closes as `usePopupDismiss` says, and is placed by `at` beside the
 * button once it is laid out (then `placed` runs). Give `ref` to the popup's element.
 */
export function useButtonPopup(
  button: () => HTMLElement,
  close: () => void,
  at: (button: Rect, pop: Size, win: Size) => { left: number; top: number },
  placed?: (node: HTMLElement) => void,
): { pos: Accessor<{ left: number; top: number }>; ref: (node: HTMLDivElement) => void } {
  let el: HTMLDivElement | undefined;
  const [pos, setPos] = createSignal({ left: -9999, top: -9999 });
  usePopupDismiss(close, () => [el, button()]);
  const ref = (node: HTMLDivElement) => {
    el = node;
    queueMicrotask(() => {
      const b = button().getBoundingClientRect();
      const r = node.getBoundingClientRect();
      setPos(at(b, { width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight }));
      placed?.(node);
    });
  };
  return { pos, ref };
}

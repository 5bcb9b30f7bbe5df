// Closing a popup: Escape through the page's Escape stack, and a pointer press
// outside the elements that make it up (watched in the capture phase).
import { onCleanup, onMount } from "solid-js";
import { pushEscape } from "./escapeStack";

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

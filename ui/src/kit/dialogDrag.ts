// Draggable dialogs: a primary press on the head (not on a button or input)
// moves the dialog with the pointer, kept inside the window; once moved, a
// window resize places it again.
import { onCleanup } from "solid-js";
import { clampDialog } from "./placement";

/** Places a dialog at (x, y), fixed and kept 4 pixels inside the window. */
export function placeDialog(el: HTMLElement, x: number, y: number): void {
  const r = el.getBoundingClientRect();
  const p = clampDialog(x, y, { width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight });
  el.style.position = "fixed";
  el.style.margin = "0";
  el.style.left = `${p.left}px`;
  el.style.top = `${p.top}px`;
}

/** Makes the dialog draggable by its `.settings-head`. */
export function makeDraggable(dialog: HTMLElement): void {
  const head = dialog.querySelector<HTMLElement>(".settings-head");
  if (!head) return;
  head.classList.add("drag-head");
  const press = (e: PointerEvent) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest("button, input, select, textarea")) return;
    const r = dialog.getBoundingClientRect();
    const x0 = e.clientX;
    const y0 = e.clientY;
    head.setPointerCapture?.(e.pointerId);
    const move = (m: PointerEvent) => placeDialog(dialog, r.left + m.clientX - x0, r.top + m.clientY - y0);
    const up = () => {
      head.removeEventListener("pointermove", move);
      head.removeEventListener("pointerup", up);
    };
    head.addEventListener("pointermove", move);
    head.addEventListener("pointerup", up);
  };
  const resized = () => {
    if (dialog.style.position !== "fixed") return;
    placeDialog(dialog, parseFloat(dialog.style.left) || 0, parseFloat(dialog.style.top) || 0);
  };
  head.addEventListener("pointerdown", press);
  window.addEventListener("resize", resized);
  onCleanup(() => {
    head.removeEventListener("pointerdown", press);
    window.removeEventListener("resize", resized);
  });
}

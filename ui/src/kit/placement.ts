// Where popups and dialogs go so that they stay inside the window.
export type Size = { width: number; height: number };
export type Rect = { left: number; top: number; right: number; bottom: number };

/** A context menu at (x, y): moved left (up) by its size when it would cross the right (bottom) edge and there is room. */
export function contextMenuAt(x: number, y: number, menu: Size, win: Size): { x: number; y: number } {
  const left = x + menu.width > win.width && x - menu.width >= 0 ? x - menu.width : x;
  const top = y + menu.height > win.height && y - menu.height >= 0 ? y - menu.height : y;
  return { x: left, y: top };
}

/** A pick filter's popup under its button, or above it when it would cross the bottom edge less 8 pixels. */
export function pickPopupAt(button: Rect, pop: Size, win: Size): { left: number; top: number } {
  const left = Math.max(8, Math.min(button.left, win.width - pop.width - 8));
  let top = button.bottom + 4;
  if (top + pop.height > win.height - 8) top = Math.max(8, button.top - 4 - pop.height);
  return { left, top };
}

/** A combo box's popup to the right of its button, else to its left, else against the right edge. */
export function comboPopupAt(button: Rect, pop: Size, win: Size): { left: number; top: number } {
  let left = button.right + 6;
  if (left + pop.width > win.width - 8) {
    const before = button.left - 6 - pop.width;
    left = before >= 8 ? before : Math.max(8, win.width - pop.width - 8);
  }
  const top = Math.max(8, Math.min(button.top, win.height - pop.height - 8));
  return { left, top };
}

/** A dialog placed at (x, y), kept 4 pixels inside the window. */
export function clampDialog(x: number, y: number, dialog: Size, win: Size): { left: number; top: number } {
  return {
    left: Math.min(Math.max(4, x), Math.max(4, win.width - dialog.width - 4)),
    top: Math.min(Math.max(4, y), Math.max(4, win.height - dialog.height - 4)),
  };
}

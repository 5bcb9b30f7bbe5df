// This page's window (label, buttons, drag region), the program's other
// windows (tear-off view windows) and files dropped on the window.
import { host, invokeOr } from "./bridge";
import { closeCurrentWindow } from "./app";

/** The label of this window in the desktop program ("main", "view-…"); null in a plain browser. */
export function windowLabel(): string | null {
  const raw = typeof window !== "undefined" ? window.__QUARVEL__ : undefined;
  return raw && typeof raw.label === "string" ? raw.label : null;
}

/** Window buttons of the frameless window: the framework's window calls, else the browser window's close. */
export const windowButtons = {
  minimize: () => void invokeOr("plugin:window|minimize", undefined, null),
  toggleMaximize: () => void invokeOr("plugin:window|toggle_maximize", undefined, null),
  isMaximized: () => invokeOr<boolean>("plugin:window|is_maximized", undefined, false).then((v) => v === true),
  close: () => void closeCurrentWindow(),
};

// A tab's own press activates and reorders it; a control's press is its own.
const NOT_DRAGGING = "button, input, select, textarea, a, .tab, [data-no-drag]";
/** Pixels the pointer must travel with the button down before the window moves. */
export const DRAG_THRESHOLD = 4;

/**
 * Presses on an element marked `data-drag-region` (not on a control inside it)
 * move the frameless desktop window once the pointer has moved past
 * DRAG_THRESHOLD with the button still down; a click or tap never does. A
 * double press toggles maximised.
 */
export function installDragRegion(doc: Document = document): () => void {
  let from: { x: number; y: number } | null = null;
  const press = (e: MouseEvent) => {
    from = null;
    if (e.button !== 0 || !host()) return;
    const el = e.target as HTMLElement | null;
    if (!el?.closest || !el.closest("[data-drag-region]") || el.closest(NOT_DRAGGING)) return;
    if (e.detail >= 2) return windowButtons.toggleMaximize();
    from = { x: e.screenX, y: e.screenY };
  };
  const move = (e: MouseEvent) => {
    if (!from) return;
    if ((e.buttons & 1) === 0) {
      from = null;
      return;
    }
    if (Math.max(Math.abs(e.screenX - from.x), Math.abs(e.screenY - from.y)) <= DRAG_THRESHOLD) return;
    from = null;
    void invokeOr("plugin:window|start_dragging", undefined, null);
  };
  const release = () => {
    from = null;
  };
  doc.addEventListener("mousedown", press);
  doc.addEventListener("mousemove", move);
  doc.addEventListener("mouseup", release);
  return () => {
    doc.removeEventListener("mousedown", press);
    doc.removeEventListener("mousemove", move);
    doc.removeEventListener("mouseup", release);
  };
}

// ---- other windows of the program (tear-off view windows)

export type XY = { x: number; y: number };
const xyOf = (v: unknown): XY | null => {
  const o = v && typeof v === "object" ? (v as Record<string, unknown>) : null;
  return o && typeof o.x === "number" && typeof o.y === "number" ? { x: o.x, y: o.y } : null;
};
const sizeOf = (v: unknown): { width: number; height: number } | null => {
  const o = v && typeof v === "object" ? (v as Record<string, unknown>) : null;
  return o && typeof o.width === "number" && typeof o.height === "number" ? { width: o.width, height: o.height } : null;
};

export const desktopWindows = {
  /** Creates a hidden web-view window of the program's own page; rejects with the framework's error. */
  async create(label: string, url: string, title: string, width: number, height: number): Promise<void> {
    const h = host();
    if (!h) throw new Error("no desktop program");
    await h.invoke("plugin:webview|create_webview_window", {
      options: { label, url, title, width, height, decorations: false, visible: false },
    });
  },
  async exists(label: string): Promise<boolean> {
    const all = await invokeOr<unknown>("plugin:window|get_all_windows", undefined, []);
    return Array.isArray(all) && all.includes(label);
  },
  show: async (label: string) => {
    await invokeOr("plugin:window|show", { label }, null);
    await invokeOr("plugin:window|set_focus", { label }, null);
  },
  close: (label: string) => host()!.invoke("plugin:window|close", { label }),
  outerPosition: async (label?: string) => xyOf(await invokeOr("plugin:window|outer_position", label ? { label } : undefined, null)),
  innerPosition: async (label?: string) => xyOf(await invokeOr("plugin:window|inner_position", label ? { label } : undefined, null)),
  innerSize: async (label?: string) => sizeOf(await invokeOr("plugin:window|inner_size", label ? { label } : undefined, null)),
  scaleFactor: async (label?: string) => {
    const v = await invokeOr<unknown>("plugin:window|scale_factor", label ? { label } : undefined, 1);
    return typeof v === "number" && v > 0 ? v : 1;
  },
  setPosition: (pos: XY, label?: string) => invokeOr("plugin:window|set_position", { ...(label ? { label } : {}), value: pos }, null),
  cursor: async () => xyOf(await invokeOr("plugin:window|cursor_position", undefined, null)),
  /** Answers once the left button is up: true when it was down at the call. */
  waitPointerRelease: async () => (await invokeOr<unknown>("wait_pointer_release", undefined, false)) === true,
  /** Ends of windows the program reports: created, destroyed. */
  onLifecycle(handler: (what: "created" | "destroyed", label: string) => void): () => void {
    const h = host();
    if (!h) return () => {};
    const take = (what: "created" | "destroyed") => (p: unknown) => {
      const label = p && typeof p === "object" ? (p as { label?: unknown }).label : null;
      if (typeof label === "string") handler(what, label);
    };
    const a = h.listen("window://created", take("created"));
    const b = h.listen("window://destroyed", take("destroyed"));
    return () => {
      a();
      b();
    };
  },
  /** Moves of this window, in physical pixels. */
  onMoved(handler: (pos: XY) => void): () => void {
    const h = host();
    if (!h) return () => {};
    return h.listen("window://moved", (p) => {
      const pos = xyOf(p);
      if (pos) handler(pos);
    });
  },
};

/** Paths of files dropped on the desktop window; nothing in a plain browser. */
export function onFilesDropped(handler: (paths: string[]) => void): () => void {
  const h = host();
  if (!h) return () => {};
  return h.listen("window://file-drop", (p) => {
    const paths = p && typeof p === "object" ? (p as { paths?: unknown }).paths : null;
    if (Array.isArray(paths)) handler(paths.filter((x): x is string => typeof x === "string"));
  });
}

// What another window's view-link message does to this window's tabs of the same workspace.
import type { WorkspaceView, SelectedItem } from "../viewmodel/workspaceView";
import { settings } from "../settings/settings";

const readItem = (v: unknown): SelectedItem | null => {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  return typeof o.channel === "number" && typeof o.start === "number" && typeof o.end === "number" ? { channel: o.channel, start: o.start, end: o.end } : null;
};

/** The double-click rule: nothing, centre on the rounded midpoint, or zoom to the range widened by its length. */
export function goToRange(view: WorkspaceView, start: number, end: number): void {
  const rule = settings().dblClickMove.get();
  const w = view.viewport.viewWidth;
  if (rule === "none") return;
  if (rule === "zoom") {
    const d = Math.max(1, end - start);
    view.viewport.zoomToRange(start - d, end + d, w);
  } else view.viewport.centerOn(Math.round((start + end) / 2), w);
}

export function applyViewLink(view: WorkspaceView, msg: Record<string, unknown>): void {
  if ("select" in msg) view.selection.setSelectedItem(readItem(msg.select));
  if (msg.reveal && typeof msg.reveal === "object") {
    const r = msg.reveal as Record<string, unknown>;
    const item = readItem(r.item);
    if (item) goToRange(view, item.start, item.end);
    else if (typeof r.center === "number" && settings().dblClickMove.get() !== "none") view.viewport.centerOn(r.center, view.viewport.viewWidth);
    view.selection.setSelectedItem(item);
  }
  if (msg.goto && typeof msg.goto === "object") {
    const g = msg.goto as Record<string, unknown>;
    if (typeof g.start === "number" && typeof g.end === "number") goToRange(view, g.start, g.end);
  }
  if (msg.zoomTo && typeof msg.zoomTo === "object") {
    const z = msg.zoomTo as Record<string, unknown>;
    if (typeof z.start === "number" && typeof z.end === "number") {
      const d = Math.max(1, z.end - z.start);
      view.viewport.zoomToRange(z.start - d / 4, z.end + d / 4, view.viewport.viewWidth);
    }
  }
  if (Array.isArray(msg.hidden)) view.conn.decoders.setHiddenDecoders(msg.hidden.filter((x): x is number => typeof x === "number"));
  if (Array.isArray(msg.hexSel)) view.selection.hexSelection[1](msg.hexSel.map(readItem).filter((x): x is SelectedItem => x !== null));
}

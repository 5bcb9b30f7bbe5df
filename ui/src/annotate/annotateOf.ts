// The marker and measure placement of a workspace tab, made on first use;
// Escape and Delete reach it while a placement is in progress.
import { pushEscape } from "../kit/escapeStack";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { Placement } from "./placement";

const placements = new WeakMap<WorkspaceView, Placement>();
/** What each placement hooked onto the page: undone when its view goes away. */
const releases = new WeakMap<WorkspaceView, () => void>();

export function annotateOf(v: WorkspaceView): Placement {
  let p = placements.get(v);
  if (!p) {
    const conn = v.conn;
    const made = new Placement({
      markers: () => conn.annotations.annotations().markers,
      addMarker: (s) => conn.annotations.addMarker(Math.max(0, s)),
      moveMarker: (id, s) => conn.annotations.moveMarker(id, Math.max(0, s)),
      removeMarker: (id) => conn.annotations.removeMarker(id),
      addMeasure: (kind, ch, a, b, kinds, tp, fp) => conn.annotations.addMeasure(kind, ch, a, b, kinds, tp, fp),
      measures: () => conn.annotations.annotations().measures,
      moveMeasure: (id, a, b, ch) => conn.annotations.moveMeasure(id, a, b, ch),
      removeMeasure: (id) => conn.annotations.removeMeasure(id),
      transitionNear: (ch, s, dir) => {
        const t = conn.data.nextTransition(ch, dir < 0 ? s + 1 : s, dir);
        return typeof t === "number" ? t : null;
      },
      showAnnotations: (on) => v.showAnnotations[1](on),
    });
    p = made;
    placements.set(v, made);
    v.onRelease(() => releaseAnnotate(v));
    if (typeof window !== "undefined") {
      const offEscape = pushEscape({ close: () => made.cancel(), active: () => made.active });
      const onDelete = (e: KeyboardEvent) => {
        if (e.key === "Delete" && made.active && !(e.target instanceof HTMLInputElement)) {
          e.preventDefault();
          made.delete();
        }
      };
      window.addEventListener("keydown", onDelete);
      releases.set(v, () => {
        offEscape();
        window.removeEventListener("keydown", onDelete);
      });
    }
  }
  return p;
}

/** The view closed: its placement, even one under way, no longer takes Escape or Delete. */
export function releaseAnnotate(v: WorkspaceView): void {
  releases.get(v)?.();
  releases.delete(v);
  placements.delete(v);
}

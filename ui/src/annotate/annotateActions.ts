// Keyboard actions of markers, measures and the overlay editor.
import { registerAction } from "../settings/shortcuts";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { annotateOf } from "./annotateOf";
import { overlayToolOf } from "./overlayTool";

export function registerAnnotateActions(v: WorkspaceView): void {
  registerAction("annot.marker", () => v.capture.hasData() && annotateOf(v).startAddMarker());
  registerAction("annot.measure", () => v.capture.hasData() && annotateOf(v).startAddMeasure());
  registerAction("overlay.draw", () => v.capture.hasData() && !v.capture.isCapturing() && overlayToolOf(v).toggle("draw"));
  registerAction("overlay.move", () => v.capture.hasData() && !v.capture.isCapturing() && overlayToolOf(v).toggle("move"));
  registerAction("overlay.undo", () => v.conn.overlay.overlay().can_undo && v.conn.overlay.overlayUndo());
  registerAction("overlay.redo", () => v.conn.overlay.overlay().can_redo && v.conn.overlay.overlayRedo());
}

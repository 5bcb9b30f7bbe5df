// What the other features use of annotate/.
export { registerAnnotateActions } from "./annotateActions";
export { annotateOf } from "./annotateOf";
export { paintOverlayEdit } from "./overlayEditPainter";
export { overlayToolOf, type RowHit } from "./overlayTool";
export { anchoredOnTrigger, carriedMarker, menuTargets, pendingMeasure, STANDARD_KINDS, TRIGGER_ANCHORED } from "./pointerTargets";

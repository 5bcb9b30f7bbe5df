// What the other features use of annotate/.
export { registerAnnotateActions } from "./annotateActions";
export { annotateOf } from "./annotateOf";
export { paintOverlayEdit } from "./overlayEditPainter";
export { overlayToolOf, type RowHit } from "./overlayTool";
export { STANDARD_KINDS } from "./markerUnder";
export { anchoredOnTrigger, carriedMarker, menuTargets, pendingMeasure, TRIGGER_ANCHORED } from "./pointerTargets";

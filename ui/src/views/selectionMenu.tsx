// The menu of a right click on a selected row: "Show selection in waveform"
// zooms to the span of the hex selection, or else of the fallback (the Raw
// View's selected item).
import { createContextMenu } from "../kit/ContextMenu";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { spanOfAll } from "./rangeSelection";
import type { ViewOps } from "./viewLinkOps";

export function createSelectionMenu(ws: WorkspaceView, ops: ViewOps, fallback: () => { start: number; end: number } | null = () => null) {
  const menu = createContextMenu();
  const show = () => {
    const range = spanOfAll(ws.selection.hexSelection[0]());
    const s = fallback();
    if (range) ops.zoomToRange(range[0], range[1]);
    else if (s) ops.zoomToRange(s.start, s.end);
  };
  return { open: (e: MouseEvent) => menu.open(e), Menu: () => <menu.Menu items={() => [{ label: "Show selection in waveform", action: show }]} /> };
}

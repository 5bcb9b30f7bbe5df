// Everything the waveform draws besides the viewport: reading it all inside an effect makes any
// change to it ask for a frame.
import { settings } from "../settings/settings";
import { viewOps } from "../views";
import type { WaveModel } from "./waveModel";

export function touchDrawn(m: WaveModel): void {
  const v = m.v;
  m.rows();
  v.scrollTop[0]();
  v.capture.dataVersion[0]();
  v.capture.generationCounter[0]();
  v.selection.selectedRows[0]();
  v.rows.pinnedRows[0]();
  v.selection.selectedItem[0]();
  v.selection.hexSelection[0]();
  v.labelsWidth[0]();
  m.stripGrip();
  v.conn.capture.editedChannels();
  v.conn.annotations.annotations();
  // Hidden decoders' items leave the overlay.
  v.conn.decoders.hiddenDecoders();
  v.conn.overlay.overlay();
  const links = viewOps(v);
  links.selectedMarker();
  links.selectedMeasure();
  links.hoverMarker();
  v.overlayGrid[0]();
  v.showAnnotations[0]();
  settings().filledWaveform.get();
}

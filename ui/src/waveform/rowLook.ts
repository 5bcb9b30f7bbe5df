// How each row shows itself: labels, colours, the electrical line and the
// header column's widths.
import { createMemo, type Accessor } from "solid-js";
import { channelIndexOf, isCurveKey, isGenerationKey, type CurveTrack, type WorkspaceView } from "../viewmodel/workspaceView";
import { canvasMeasureText, compactHeaderWidth, naturalHeaderWidth, shortLabelOf } from "./headerColumnWidth";
import { defaultElectricalWidth, electricalInfo, electricalSource, electricalWidth } from "./electricalInfo";
import { diffPairOf, longRowLabel, shortRowLabel } from "./rowLabels";
import { normalColour } from "./curveLayer";
import { drawingPalette } from "../theme/themes";
import { settings } from "../settings/settings";

export function rowLook(v: WorkspaceView, rows: Accessor<string[]>, tracks: Accessor<CurveTrack[]>) {
  const channels = () => v.conn.channels();
  const trackOf = (key: string) => tracks().find((t) => t.key === key) ?? null;
  const diffPairs = () => v.conn.device.capabilities().differential_pairs;
  const elec = createMemo(() => electricalSource(v.conn.capture.captureSettings(), v.conn.device.capabilities(), channels().length));
  const curveLabel = (key: string) => v.rows.vacViews[0]()[key]?.label ?? trackOf(key)?.desc.label ?? "";
  function shortLabel(key: string): string {
    if (isCurveKey(key)) return trackOf(key)?.name ?? "";
    const i = channelIndexOf(key);
    const ch = i === null ? undefined : channels().find((c) => c.index === i);
    if (i === null) return shortLabelOf(key, isGenerationKey(key));
    return shortRowLabel(i, ch?.ch_label ?? key, isGenerationKey(key), elec(), diffPairs(), v.conn.capture.captureSettings().differential);
  }
  function longLabel(key: string): string {
    if (isCurveKey(key)) return curveLabel(key);
    const i = channelIndexOf(key) ?? 0;
    return longRowLabel(i, v.rows.labelOf(i), i in v.rows.channelLabels[0](), diffPairs(), v.conn.capture.captureSettings().differential);
  }
  const rowColour = (key: string) => {
    const ch = channelIndexOf(key);
    if (ch !== null) return channels().find((c) => c.index === ch)?.color ?? "#888888";
    const t = trackOf(key);
    return normalColour(v.rows.vacViews[0]()[key]?.color ?? t?.desc.color ?? "") ?? drawingPalette().textDim;
  };
  /** The chip: the row colour, in two halves for the first channel of an enabled differential pair. */
  function chipBackground(key: string): string {
    const i = /^c\d+$/.test(key) ? channelIndexOf(key)! : null;
    const pair = i === null ? null : diffPairOf(i, diffPairs(), v.conn.capture.captureSettings().differential);
    if (pair === null) return rowColour(key);
    const second = channels().find((c) => c.index === diffPairs()[pair - 1].second)?.color ?? rowColour(key);
    return `linear-gradient(to bottom, ${rowColour(key)} 50%, ${second} 50%)`;
  }
  const elecOf = (key: string) => (/^c\d+$/.test(key) ? electricalInfo(channelIndexOf(key)!, elec()) : null);

  // The header column: its width from the page address or the saved state, else its natural width; 0 is collapsed.
  const headerRows = () =>
    rows()
      .filter((k) => !isCurveKey(k))
      .map((k): [string, string] => [longLabel(k), shortLabel(k)]);
  const hasProbes = () => v.conn.device.capabilities().probes.length > 0;
  // Over every channel, hidden ones too, so that showing a row does not widen the column.
  const widestElec = () =>
    channels().reduce((m, c) => {
      const info = electricalInfo(c.index, elec());
      return info ? Math.max(m, electricalWidth(info, canvasMeasureText)) : m;
    }, 0);
  const natural = createMemo(() => naturalHeaderWidth(headerRows(), hasProbes(), canvasMeasureText, widestElec()));
  // Until the user sets a width, the column fits what the device's defaults can show.
  const initialW = createMemo(() =>
    naturalHeaderWidth(headerRows(), hasProbes(), canvasMeasureText, defaultElectricalWidth(v.conn.device.capabilities(), canvasMeasureText)),
  );
  const compact = createMemo(() => compactHeaderWidth(rows().map(shortLabel)));
  const headerW = () => {
    const w = v.labelsWidth[0]();
    return w === null ? initialW() : w;
  };
  const setHeaderWidth = (w: number, push = true) => {
    v.labelsWidth[1](w);
    if (push) v.pushUiState(settings().dirtyOnView.get());
  };
  return { channels, trackOf, curveLabel, shortLabel, longLabel, rowColour, chipBackground, elecOf, natural, compact, headerW, setHeaderWidth };
}

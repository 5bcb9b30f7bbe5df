// Row keys of the waveform: "c<n>" a capture channel, "gen:<n>" a generated one, "v<inst>:<id>" a curve.
import { GENERATOR_KEY } from "../session/workspaceConnection";
import type { VacInfo } from "../stores/curveTile";

export type CurveTrack = { key: string; instanceId: number; name: string; desc: VacInfo };
export const isCurveKey = (rowKey: string) => /^v\d+:\d+$/.test(rowKey);
export const isGenerationKey = (rowKey: string) => /^gen:\d+$/.test(rowKey);
/** The channel key of a row: the channel of a capture row, 32768 plus it for a generation row. */
export const channelKeyOf = (rowKey: string): number | null =>
  /^c\d+$/.test(rowKey) ? Number(rowKey.slice(1)) : isGenerationKey(rowKey) ? GENERATOR_KEY + Number(rowKey.slice(4)) : null;
/** The channel index a capture or generation row shows. */
export const channelIndexOf = (rowKey: string): number | null => {
  const k = channelKeyOf(rowKey);
  return k === null ? null : k % GENERATOR_KEY;
};

export type SelectedItem = { channel: number; start: number; end: number };

/** How a curve row is shown: its label, colour, height and value zoom. */
export type VacView = { label?: string; color?: string; size?: number; zoom?: number; center?: number; log?: boolean };

// What the probe rows and the probe dialog read of a tab: its ports, their
// detected and configured models, and the channels of a port.
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { detectedProbes } from "./detectedProbes";
import { CHANNELS_PER_PORT, portChannels, probeModel } from "./probeModels";
import { customThreshold } from "../../viewmodel/deviceConfig";
import type { ThresholdRange } from "./thresholdRange";

const FALLBACK_RANGE: ThresholdRange = { min: 0, max: 5, step: 0.01, presets: [] };

export const portNames = (view: WorkspaceView): string[] => {
  return view.conn.device.capabilities().probes;
};

export const thresholdRange = (view: WorkspaceView): ThresholdRange => customThreshold(view.conn.device.capabilities()) ?? FALLBACK_RANGE;

export const detectedOf = (view: WorkspaceView, port: number): string | null => detectedProbes(view.conn.deviceId)?.[port] ?? null;

export const configuredOf = (view: WorkspaceView, port: number): string | null => view.probeModels[0]()[String(port)] ?? null;

/** The model a port is taken to carry: configured, else a known detected one. */
export function portModel(view: WorkspaceView, port: number): string | null {
  const det = detectedOf(view, port);
  return configuredOf(view, port) ?? (probeModel(det) ? det : null);
}

export function portChannelLooks(view: WorkspaceView, port: number): { index: number; label: string; color: string }[] {
  const chans = view.conn.channels();
  return portChannels(port).map((i) => {
    const c = chans.find((x) => x.index === i);
    return { index: i, label: c?.ch_label ?? `CH${i + 1}`, color: c?.color ?? "" };
  });
}

/** A port's thresholds as the settings hold them (each defaulting to the common one). */
export function portThresholds(thresholds: number[], common: number, port: number): number[] {
  return Array.from({ length: CHANNELS_PER_PORT }, (_, k) => thresholds[port * CHANNELS_PER_PORT + k] ?? common);
}

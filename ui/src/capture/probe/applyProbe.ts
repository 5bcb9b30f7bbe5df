// A probe configuration written into the tab's settings: the port's common
// threshold, its nine channel thresholds and pulls.
import type { InputSettings } from "./inputSettings";
import { CHANNELS_PER_PORT } from "./probeModels";
import type { ProbeResult } from "./probeDraft";

export function applyProbe(s: InputSettings, port: number, r: ProbeResult): InputSettings {
  const logicLevels = [...s.logicLevels];
  while (logicLevels.length <= port) logicLevels.push(r.common);
  logicLevels[port] = r.common;
  const channelThresholds = [...s.channelThresholds];
  const pulls = [...s.pulls];
  const base = port * CHANNELS_PER_PORT;
  for (let k = 0; k < CHANNELS_PER_PORT; k++) {
    while (channelThresholds.length < base + k) channelThresholds.push(r.common);
    while (pulls.length < base + k) pulls.push("down");
    channelThresholds[base + k] = r.thresholds[k] ?? r.common;
    pulls[base + k] = r.pulls[k] ?? "down";
  }
  return { ...s, logicLevels, channelThresholds, pulls };
}

/** The models of a tab's probe ports after a change of the detected probes: a known detected model fills a port with none. */
export function adoptDetected(models: Record<string, string>, detected: (string | null)[], known: (m: string) => boolean): Record<string, string> {
  let out = models;
  detected.forEach((m, p) => {
    if (m && known(m) && !models[String(p)]) out = { ...out, [String(p)]: m };
  });
  return out;
}

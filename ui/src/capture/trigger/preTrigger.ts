// The pre-trigger share a device's buffer can really keep.
import type { Capabilities } from "../../control/control";
import { formatTime } from "../../format/quantity";
import type { TriggerConfig } from "../../viewmodel/triggerConfig";

/** The most samples the device keeps before the trigger at this position; null without a limit. */
export function preTriggerLimit(caps: Capabilities, position: number): number | null {
  const l = caps.pre_trig_limit;
  if (!l) return null;
  const p = Math.min(Math.max(position, 0), 0.9);
  return l.kind === "ring" ? (l.samples * (Math.floor(p * 255) + 1)) / 255 : l.samples;
}

/** The card's warning when the asked pre-trigger share exceeds the limit; null otherwise. */
export function preTriggerWarning(caps: Capabilities, tc: TriggerConfig, samples: number, rate: number): string | null {
  if (tc.trigA.kind === "none" && tc.trigB.kind === "none") return null;
  const limit = preTriggerLimit(caps, tc.position);
  if (limit === null || !(rate > 0)) return null;
  const p = Math.min(Math.max(tc.position, 0), 0.9);
  const wanted = p * samples;
  if (wanted <= limit) return null;
  return `Pre-trigger limited to ~${formatTime(limit / rate)} by the device buffer: the requested ${formatTime(wanted / rate)} will be truncated.`;
}

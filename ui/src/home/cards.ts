// What a home page card says of its device: specs, capability tags, and the order of the cards.
import { formatFrequency, sigDigits, trimZeros } from "../format/quantity";
import type { Capabilities, HwDevice } from "../control/control";
import { DEMO_DEVICES } from "../shell/devices";
import { sortByUse } from "../settings/history";

export type CardTag = { label: string; title: string; blank?: boolean };

/** "<n> channels", then the highest sample rate when the capabilities list any. */
export function specsText(channels: number, caps: Capabilities | null): string {
  const rates = caps?.sample_rates ?? [];
  const head = `${channels} channels`;
  if (rates.length === 0) return head;
  const top = Math.max(...rates);
  const rate = top >= 1e9 ? `${trimZeros(sigDigits(top / 1e9, 4))} GS/s` : formatFrequency(top).replace("Hz", "S/s");
  return `${head} · ${rate}`;
}

export function capabilityTags(caps: Capabilities | null): CardTag[] {
  const tags: CardTag[] = [];
  const ind = caps?.industrial_inputs ?? [];
  if (ind.length > 0) {
    const chans = ind.map((i) => i.channel);
    const buses = ind.map((i) => i.bus).join(", ");
    tags.push({ label: "Industrial bus", title: `CH${Math.min(...chans) + 1} to CH${Math.max(...chans) + 1} switch to a bus receiver: ${buses}` });
  }
  if (caps?.pattern_generator) tags.push({ label: "Pattern generator", title: "Drives the channels from a pattern generator script while it captures" });
  if (caps?.signal_generator)
    tags.push({ label: "Generator", title: "Replays the workspace's signals on the channels set as outputs, alone or while it captures" });
  const pairs = caps?.differential_pairs ?? [];
  if (pairs.length > 0)
    tags.push({
      label: "Differential",
      title: `Reads ${pairs.map((p) => `CH${p.first + 1}/CH${p.second + 1}`).join(", ")} as differential inputs`,
    });
  return tags.length > 0 ? tags : [{ label: "-", title: "", blank: true }];
}

export type Card = { kind: "hw"; id: string; device: HwDevice; text: string } | { kind: "demo"; id: string; model: string; text: string };

/** Connected devices first, most used first; then the demo models no connected device is, most used first. */
export function homeCards(hw: readonly HwDevice[]): Card[] {
  const connected = sortByUse([...hw], (d) => "hw:" + d.serial).map((d): Card => ({ kind: "hw", id: "hw:" + d.serial, device: d, text: d.description }));
  const models = new Set(hw.map((d) => d.model).filter((m): m is string => !!m));
  const demos = sortByUse(
    DEMO_DEVICES.filter((r) => !models.has(r.deviceId)),
    (r) => r.deviceId,
  ).map((r): Card => ({ kind: "demo", id: r.deviceId, model: r.deviceId, text: r.label }));
  return [...connected, ...demos];
}

/** A recent file's name (without ".quarv") and folder (the path up to its last separator, else the whole path). */
export function recentParts(path: string): { name: string; folder: string } {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const base = path.slice(cut + 1).replace(/\.quarv$/i, "");
  return { name: base, folder: cut >= 0 ? path.slice(0, cut) : path };
}

/** The strip's fade values at its two ends. */
export function fades(scrollLeft: number, scrollWidth: number, clientWidth: number): { left: number; right: number } {
  const clamp = (v: number) => Math.max(0, Math.min(1, v));
  return { left: clamp(scrollLeft / 40), right: clamp((scrollWidth - clientWidth - scrollLeft) / 40) };
}

/** A vertical wheel turn in pixels: lines are 16 pixels, pages the strip's width. */
export const wheelPixels = (delta: number, mode: number, width: number) => (mode === 1 ? delta * 16 : mode === 2 ? delta * width : delta);

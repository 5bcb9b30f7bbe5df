// The short and long labels of a channel row: an enabled industrial input is named
// after its bus, the first channel of an enabled differential pair after the pair.
import type { DifferentialPair } from "../protocol/wire.gen";
import type { ElectricalSource } from "./electricalInfo";

export type DiffPair = DifferentialPair;

/** The 1-based number of the enabled pair whose first channel this is, or null. */
export function diffPairOf(index: number, pairs: DiffPair[], differential: boolean[]): number | null {
  const i = pairs.findIndex((p, n) => p.first === index && differential[n] === true);
  return i < 0 ? null : i + 1;
}

export function shortRowLabel(index: number, chLabel: string, generation: boolean, src: ElectricalSource, pairs: DiffPair[], differential: boolean[]): string {
  const input = src.industrialInputs.findIndex((x) => x.channel === index);
  const pair = diffPairOf(index, pairs, differential);
  const base = input >= 0 && src.industrial[input]?.enabled ? src.industrialInputs[input].bus : pair !== null ? "DIFF" + pair : chLabel;
  return generation ? base + " out" : base;
}

/** The channel's label, or the pair's name for the unrenamed first channel of an enabled pair. */
export function longRowLabel(index: number, label: string, renamed: boolean, pairs: DiffPair[], differential: boolean[]): string {
  const pair = renamed ? null : diffPairOf(index, pairs, differential);
  return pair === null ? label : "Diff" + pair;
}

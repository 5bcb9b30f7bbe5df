// The input/output dialog's working copies and the changes they take.
import type { Pair } from "./ioCheck";

export type IoDraft = { dirs: string[]; pulls: string[]; differential: boolean[] };

export function openIoDraft(n: number, channelIo: string[], pulls: string[], devicePulls: boolean, pairCount: number, differential: boolean[]): IoDraft {
  return {
    dirs: Array.from({ length: n }, (_, i) => channelIo[i] ?? "input"),
    pulls: Array.from({ length: n }, (_, i) => (devicePulls ? (pulls[i] ?? "none") : "none")),
    differential: Array.from({ length: pairCount }, (_, i) => differential[i] === true),
  };
}

/** Enabling a pair reads both channels and gives the second the first one's pull. */
export function enablePair(d: IoDraft, pairs: Pair[], index: number, on: boolean): IoDraft {
  const differential = d.differential.map((x, i) => (i === index ? on : x));
  if (!on) return { ...d, differential };
  const p = pairs[index];
  const dirs = d.dirs.map((x, i) => (i === p.first || i === p.second ? "input" : x));
  const pulls = d.pulls.map((x, i) => (i === p.second ? d.pulls[p.first] : x));
  return { dirs, pulls, differential };
}

export const setDir = (d: IoDraft, ch: number, dir: string): IoDraft => ({ ...d, dirs: d.dirs.map((x, i) => (i === ch ? dir : x)) });

export const setPulls = (d: IoDraft, chs: number[], pull: string): IoDraft => ({ ...d, pulls: d.pulls.map((x, i) => (chs.includes(i) ? pull : x)) });

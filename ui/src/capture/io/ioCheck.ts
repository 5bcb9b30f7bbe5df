// The input/output check the start flow runs, and the direction problem of one channel.
export type Direction = "input" | "output" | "open_drain";
export type Pair = { first: number; second: number };

export type IoCheckInput = {
  /** The device has input/output capabilities at all. */
  hasIo: boolean;
  openDrain: boolean;
  operation: string;
  pairs: Pair[];
  differential: boolean[];
  channelIo: string[];
  /** Channel labels in channel order; their count is the device's channel count. */
  labels: string[];
};

export function directionProblem(dir: string, operation: string, openDrain: boolean): string | null {
  if (dir === "open_drain" && !openDrain) return "This model has no open-drain output";
  if (dir !== "input" && operation === "capture") return "A capture only reads: this output drives nothing useful";
  return null;
}

/** Channels that belong to an enabled pair. */
export function pairedChannels(pairs: Pair[], differential: boolean[]): Set<number> {
  const s = new Set<number>();
  pairs.forEach((p, i) => {
    if (differential[i] === true) {
      s.add(p.first);
      s.add(p.second);
    }
  });
  return s;
}

/** The last step of the check: a mixed run needs a reader and a driver. */
export function mixedProblem(c: IoCheckInput): string | null {
  if (c.operation !== "mixed") return null;
  const paired = pairedChannels(c.pairs, c.differential);
  const dirOf = (i: number) => c.channelIo[i] ?? "input";
  const free = c.labels.map((_, i) => i).filter((i) => !paired.has(i));
  const reads = paired.size > 0 || free.some((i) => dirOf(i) === "input");
  const drives = free.some((i) => dirOf(i) !== "input");
  if (!reads) return "A mixed run needs at least one input: nothing reads";
  if (!drives) return "A mixed run needs at least one output: nothing drives";
  return null;
}

/** The first problem that keeps the capture from starting, or null. */
export function ioCheck(c: IoCheckInput): string | null {
  if (!c.hasIo) return null;
  if (c.operation === "generation" && c.differential.some((d) => d === true)) return "A differential input reads: a generation drives nothing on it";
  const paired = pairedChannels(c.pairs, c.differential);
  for (let i = 0; i < c.labels.length; i++) {
    if (paired.has(i)) continue;
    const p = directionProblem(c.channelIo[i] ?? "input", c.operation, c.openDrain);
    if (p) return `${c.labels[i]}: ${p}`;
  }
  return mixedProblem(c);
}

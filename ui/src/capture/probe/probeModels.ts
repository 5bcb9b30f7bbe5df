// The probes a probe port can take, what each offers, and the port names.
export type Pull = "up" | "down" | "none";

export type ProbeModel = { name: string; perChannel: boolean; pulls: readonly Pull[] };

export const CHANNELS_PER_PORT = 9;

const TEN_K = "The pull-up and pull-down resistors are 10 kΩ.";

export const PROBE_MODELS: readonly ProbeModel[] = [
  { name: "Q710", perChannel: false, pulls: ["up", "down"] },
  { name: "Q711", perChannel: false, pulls: ["up", "down", "none"] },
  { name: "Q712", perChannel: true, pulls: ["up", "down", "none"] },
];

export const PULL_LABELS: Record<Pull, string> = { up: "Up", down: "Down", none: "None" };

export const probeModel = (name: string | null | undefined): ProbeModel | null => PROBE_MODELS.find((m) => m.name === name) ?? null;

export const isPull = (p: unknown): p is Pull => p === "up" || p === "down" || p === "none";

export function pullNote(m: ProbeModel): string {
  return m.pulls.includes("none") ? TEN_K + ' "None" leaves the 1 MΩ pull-down of the input stage.' : TEN_K;
}

/** Channels of port p: 9p to 9p + 8. */
export const portChannels = (port: number): number[] => Array.from({ length: CHANNELS_PER_PORT }, (_, k) => port * CHANNELS_PER_PORT + k);

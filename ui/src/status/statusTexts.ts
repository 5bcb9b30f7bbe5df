// The status bar's texts: the capture state chip, the rate or clock, the
// sample counts and the cursor readout's fields.
import { deviceStateLabel } from "../shell/deviceLabels";
import { formatFrequency, formatSampleCount, formatSamplesShort, formatSeconds12, formatTime, formatTimePair, sigDigits, trimZeros } from "../format/quantity";

export type Chip = { text: string; color: string; title?: string };

export function stateChip(o: {
  state: string;
  detail: string | null;
  pretrig: { elapsed: number; total: number } | null;
  waitingWithData: boolean;
  serverAnswering?: boolean;
}): Chip {
  if (o.serverAnswering === false && o.state !== "offline")
    return {
      text: "Server not answering",
      color: "--idle",
      title: "The server did not answer its last check: what this tab shows may be out of date until it answers again",
    };
  if (o.pretrig)
    return {
      text: `Pretrigger buffering ${formatTimePair(o.pretrig.elapsed, o.pretrig.total)}`,
      color: "--phase-armed",
      title: "The device is capturing its pre-trigger window before arming the trigger",
    };
  if (o.waitingWithData)
    return { text: "Ready, waiting for next trigger", color: "--phase-armed", title: "A first acquisition is shown, armed for the next trigger" };
  const l = deviceStateLabel(o.state);
  if (o.detail) return { text: o.state === "error" ? `${l.text}: ${o.detail}` : `${l.text} ${o.detail}`, color: l.color };
  return { text: l.text, color: l.color };
}

export const rateText = (rate: number) => `Sampling rate: ${formatSamplesShort(rate).replace(/Sa$/, "S/s")} (${formatTime(1 / rate)})`;

export function clockText(clock: { label: string | null; edge: string | null }): string {
  if (clock.label === null) return "Clock source: external, channel unknown";
  const label = clock.label.replace(/ /g, "\u00a0");
  const edge = clock.edge === "rising" ? "rising edge" : clock.edge === "falling" ? "falling edge" : clock.edge === "both" ? "both edges" : null;
  return "Clock source: " + (edge ? `${label}, ${edge}` : label);
}

export function countText(prefix: string, samples: number, rate: number, timing: boolean): string {
  return `${prefix}${formatSampleCount(samples)}` + (timing && rate > 0 ? ` (${formatTime(samples / rate)})` : "");
}

/** Three consecutive transitions around the pointer: a at or before it, b and c after. */
export type Edges = { a: number; b: number; c: number };

export function readoutField(
  id: string,
  o: { sample: number; rate: number; stateMode: boolean; sampleOn: boolean; level: number | null; edges: Edges | null; channelText: string | null },
): string | null {
  switch (id) {
    case "time":
      if (o.stateMode) return o.sampleOn ? null : formatSampleCount(o.sample);
      return o.rate > 0 ? "t=" + formatSeconds12(o.sample / o.rate) : null;
    case "sample":
      return formatSampleCount(o.sample);
    case "channel":
      return o.channelText;
    case "level":
      return o.level === null ? null : `lvl=${o.level}`;
  }
  if (o.stateMode || !o.edges || !(o.rate > 0)) return null;
  const { a, b, c } = o.edges;
  const period = c - a;
  if (!(period > 0)) return null;
  switch (id) {
    case "freq":
      return "F=" + formatFrequency(o.rate / period, 4);
    case "period":
      return "T=" + formatTime(period / o.rate, 5);
    case "pulse": {
      const t = formatTime((b - a) / o.rate);
      return o.level === 1 ? `high ${t}` : o.level === 0 ? `low ${t}` : t;
    }
    case "duty": {
      if (o.level === null) return null;
      const high = o.level === 1 ? b - a : c - b;
      return `duty ${trimZeros(sigDigits((high / period) * 100, 3))} %`;
    }
  }
  return null;
}

// The help pane's words: resistances, and what each termination wires.
import type { ChannelIoCaps } from "../../protocol/wire.gen";

export const PULL_OHM = 10000;

export type { ChannelIoCaps };

const oneDecimal = (x: number) => String(Math.round(x * 10) / 10);

export function resistanceText(ohm: number): string {
  if (ohm >= 1e6) return `${oneDecimal(ohm / 1e6)} MΩ`;
  if (ohm >= 1e3) return `${oneDecimal(ohm / 1e3)} kΩ`;
  return `${oneDecimal(ohm)} Ω`;
}

/** The supply a pull-up goes to: the first logic level, at most two decimals, 3.3 without one. */
export const supplyText = (levels: number[]) => `${String(Number((levels[0] ?? 3.3).toFixed(2)))} V`;

export function pullSentence(pull: string, supply: string): string {
  const r = resistanceText(PULL_OHM);
  if (pull === "up") return `A ${r} pull-up to ${supply} holds the line high while nothing drives it.`;
  if (pull === "down") return `A ${r} pull-down holds the line low while nothing drives it.`;
  return "No resistor holds the line: it floats while nothing drives it.";
}

export type HelpSubject = { kind: "differential"; a: string; b: string } | { kind: "input" | "output" | "open_drain" };

export function helpText(subject: HelpSubject, pull: string, caps: ChannelIoCaps, supply: string): string {
  const path = caps.series_ohm > 0 ? `through ${resistanceText(caps.series_ohm)}` : "directly";
  const p = pullSentence(pull, supply);
  switch (subject.kind) {
    case "differential": {
      const r = pull === "down" ? resistanceText(PULL_OHM) : resistanceText(caps.input_impedance_ohm);
      const base = `One comparator reads ${subject.a} against ${subject.b}: the sample is high while ${subject.a} is above ${subject.b}. Each side sees ${r} to ground.`;
      return pull === "down" ? base + " The pull-downs hold both low while nothing drives them." : base;
    }
    case "input":
      return `The channel reads the line through ${resistanceText(caps.input_impedance_ohm)} to ground. ` + p;
    case "output":
      return `The generator drives the line ${path}. ` + p;
    case "open_drain":
      return `The channel only ever pulls the line low, ${path}: something must hold it high, the pull-up here or one on the target. ` + p;
  }
}

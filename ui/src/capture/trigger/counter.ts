// The time a device really applies for a trigger time, once rounded to its
// trigger counter at the clock the definition's longest time selects.
import type { Capabilities } from "../../control/control";
import type { TrigTiming } from "../../protocol/wire.gen";
import type { TriggerDef } from "../../viewmodel/triggerConfig";

export type { TrigTiming };

export const DEFAULT_TIMING: TrigTiming = { base_clock_hz: 250_000_000, delta_time_bits: 9, clk_div_bits: 16, min_clock_hz: 2000, max_steps: 128 };

export const trigTiming = (caps: Capabilities): TrigTiming => caps.trig_timing;

/** The longest time a definition sets; 0 when it sets none. */
export function longestTime(def: TriggerDef): number {
  if (def.kind === "pulse") return Math.max(def.min_width ?? 0, def.max_width ?? 0);
  if (def.kind === "steps") return Math.max(0, ...def.steps.flatMap((s) => [s.t_min ?? 0, s.t_max ?? 0]));
  return 0;
}

/** The counter's clock for a definition whose longest time is `w`. */
export function counterClock(w: number, t: TrigTiming): number {
  if (!(w > 0)) return t.base_clock_hz;
  const d = 2 ** t.delta_time_bits - 2;
  const wanted = Math.max(d / w, t.min_clock_hz);
  const divider = Math.min(Math.max(Math.trunc(1 + t.base_clock_hz / wanted), 1), 2 ** t.clk_div_bits - 1);
  return Math.trunc(t.base_clock_hz / divider);
}

export type Achieved = { time: number; saturated: boolean };

export function achievedTime(value: number, clock: number, t: TrigTiming): Achieved {
  const max = 2 ** t.delta_time_bits - 1;
  const exact = value * clock;
  const count = Math.min(Math.max(Math.round(exact), 0), max);
  return { time: count / clock, saturated: exact > max || count === 0 };
}

const UNITS: [string, number][] = [
  ["s", 1],
  ["ms", 1e-3],
  ["µs", 1e-6],
  ["ns", 1e-9],
];

/** Four significant digits in the largest unit not above the value, else picoseconds. */
export function formatAchieved(seconds: number): string {
  if (!(seconds > 0)) return "0 s";
  const [unit, f] = UNITS.find(([, f]) => f <= seconds * (1 + 1e-12)) ?? ["ps", 1e-12];
  return `${Number((seconds / f).toPrecision(4))} ${unit}`;
}

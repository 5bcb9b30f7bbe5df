// How the memory is shared between capture and pattern generation: the
// rounding, the fitting of the two periods and the choice of an operation.
import { MEMORY_GRANULARITY as G, type DeviceConfig, type Operation } from "../../viewmodel/deviceConfig";

export type Periods = { capture: number; generator: number };

/** To the granularity, within 0 … memory. */
export function roundMemory(v: number, memory: number): number {
  const r = Math.round(v / G) * G;
  return Math.min(Math.max(r, 0), Math.max(memory, 0));
}

const half = (memory: number) => roundMemory(memory / 2, memory);

/** The two periods made to fit the operation and the memory, given which slider moved. */
export function fitPeriods(op: Operation, p: Periods, memory: number, moved: "capture" | "generator"): Periods {
  if (op === "capture") return { capture: Math.max(G, p.capture), generator: 0 };
  if (op === "generation") return { capture: 0, generator: Math.max(G, p.generator) };
  let c = Math.max(G, p.capture);
  let g = Math.max(G, p.generator);
  if (moved === "capture") {
    if (g > c) g = c;
    if (c + g > memory) g = Math.max(G, memory - c);
    if (c + g > memory) c = memory - g;
  } else {
    g = Math.max(G, Math.min(g, half(memory)));
    c = Math.max(c, g);
    if (c + g > memory) c = memory - g;
  }
  return { capture: c, generator: g };
}

export function defaultPeriods(op: Operation, memory: number): Periods {
  if (op === "capture") return { capture: roundMemory(memory, memory), generator: 0 };
  if (op === "generation") return { capture: 0, generator: roundMemory(memory, memory) };
  return { capture: half(memory), generator: half(memory) };
}

/** Whether OK may apply these periods. */
export function periodsFit(op: Operation, p: Periods, memory: number): boolean {
  const { capture: c, generator: g } = p;
  if (c + g > memory) return false;
  if (op === "capture") return c > 0 && g === 0;
  if (op === "generation") return c === 0 && g > 0;
  return c > 0 && g > 0 && c >= g;
}

/** The settings once the dialog's periods are applied; generation keeps the capture length. */
export function applyPeriods(dc: DeviceConfig, p: Periods, loop: boolean): DeviceConfig {
  return { ...dc, generatorSamples: p.generator, generatorLoop: loop, samples: dc.operation === "generation" ? dc.samples : p.capture };
}

/** A new operation and the memory shares it starts with. */
export function chooseOperation(dc: DeviceConfig, op: Operation, memory: number): DeviceConfig {
  if (op === "capture") return { ...dc, operation: op, samples: memory, generatorSamples: 0, generatorLoop: false };
  if (op === "generation") return { ...dc, operation: op, generatorSamples: memory };
  const g = dc.generatorSamples > 0 ? dc.generatorSamples : half(memory);
  const fitted = fitPeriods("mixed", { capture: Math.min(dc.samples, memory - g), generator: g }, memory, "generator");
  return { ...dc, operation: op, samples: fitted.capture, generatorSamples: fitted.generator, generatorLoop: false };
}

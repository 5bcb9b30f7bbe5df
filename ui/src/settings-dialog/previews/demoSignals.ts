// The five made-up signals the previews draw, over 20000 samples at 100 MHz.
export const SPAN = 20000;

export type DemoSignal = { label: string; colour: string; edges: number[]; startHigh: boolean };

const every = (from: number, step: number, to: number) => {
  const out: number[] = [];
  for (let x = from; x <= to; x += step) out.push(x);
  return out;
};

export const DEMO_SIGNALS: ReadonlyArray<DemoSignal> = [
  { label: "CLK", colour: "phaseConfig", edges: every(500, 1000, 19500), startHigh: false },
  { label: "DATA", colour: "ok", edges: [1000, 3000, 4000, 7000, 8000, 9000, 12000, 15000, 16000, 18000], startHigh: false },
  { label: "CS", colour: "marker", edges: [800, 17500], startHigh: true },
  { label: "MOSI", colour: "phaseSampling", edges: [1500, 2500, 3500, 5500, 6500, 9500, 10500, 11500, 13500, 14500, 16500, 17500], startHigh: false },
  { label: "IRQ", colour: "warn", edges: [6000, 6400, 13000, 13400], startHigh: false },
];

export function levelAt(s: DemoSignal, sample: number): boolean {
  let n = 0;
  for (const e of s.edges) if (e <= sample) n++;
  return s.startHigh !== (n % 2 === 1);
}

/** The interval holding `sample`, moved `k` places along 0, the transitions, SPAN; null outside. */
export function intervalAround(s: DemoSignal, sample: number, k = 0): [number, number] | null {
  const bounds = [0, ...s.edges, SPAN];
  let i = -1;
  for (let j = 0; j + 1 < bounds.length; j++) if (sample >= bounds[j] && sample < bounds[j + 1]) i = j;
  if (i < 0) return null;
  const m = i + k;
  return m >= 0 && m + 1 < bounds.length ? [bounds[m], bounds[m + 1]] : null;
}

export type View = { first: number; spp: number };

export function fitView(width: number): View {
  return { first: 0, spp: SPAN / Math.max(1, width) };
}

export function clampView(v: View, width: number, overscroll = 0): View {
  const fit = SPAN / Math.max(1, width);
  const spp = Math.min(fit, Math.max(0.5, v.spp));
  const first = Math.min(SPAN - spp * width + overscroll, Math.max(-overscroll || 0, v.first));
  return { first, spp };
}

/** How far the view runs past the end for a pull of `p` samples: the free sample up to 2000, the resisting one ever less. */
export const freeOverscroll = (p: number) => Math.min(2000, p);
export const resistingOverscroll = (p: number) => (p * 2000) / (p + 2000);

export const easeOut = (t: number) => 1 - (1 - t) ** 3;

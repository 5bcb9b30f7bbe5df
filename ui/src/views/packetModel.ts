// The Packet View's model: which rows folding and hidden decoders take out,
// where a shown position lies in the packet list, and readable cell colours.
import type { PacketGroupRow } from "../protocol/wire.gen";

export type Group = PacketGroupRow;
export type Run = { start: number; length: number };

export const groupKey = (g: Group) => `${g.instance_id}:${g.start}`;

/** The runs of absolute rows that are not shown, in order. */
export function hiddenRuns(groups: readonly Group[], hidden: ReadonlySet<number>, collapsed: ReadonlySet<string>): Run[] {
  const runs: Run[] = [];
  let n = 0;
  for (const g of groups) {
    if (hidden.has(g.instance_id)) runs.push({ start: n, length: 1 + g.children });
    else if (g.children > 0 && collapsed.has(groupKey(g))) runs.push({ start: n + 1, length: g.children });
    n += 1 + g.children;
  }
  return runs;
}

export const shownCount = (total: number, runs: readonly Run[]) => Math.max(0, total - runs.reduce((s, r) => s + r.length, 0));

/** The absolute row of a shown position. */
export function absoluteRow(pos: number, runs: readonly Run[]): number {
  let v = pos;
  for (const r of runs) {
    if (r.start > v) break;
    v += r.length;
  }
  return v;
}

export function foldable(groups: readonly Group[], hidden: ReadonlySet<number>): Group[] {
  return groups.filter((g) => g.children > 0 && !hidden.has(g.instance_id));
}

/** Whether the fold-all button expands (every foldable group is collapsed), else collapses. */
export function foldAllExpands(groups: readonly Group[], hidden: ReadonlySet<number>, collapsed: ReadonlySet<string>): boolean {
  const f = foldable(groups, hidden);
  return f.length > 0 && f.every((g) => collapsed.has(groupKey(g)));
}

type Rgb = [number, number, number];

function parseColour(text: string): Rgb | null {
  const t = text.trim();
  let m = /^#([0-9a-f]{6})$/i.exec(t);
  if (m) return [0, 2, 4].map((i) => parseInt(m![1].slice(i, i + 2), 16)) as Rgb;
  m = /^#([0-9a-f]{3})$/i.exec(t);
  if (m) return [0, 1, 2].map((i) => parseInt(m![1][i] + m![1][i], 16)) as Rgb;
  return null;
}

function lum(c: Rgb): number {
  const [r, g, b] = c.map((v) => {
    const x = v / 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

const contrast = (a: number, b: number) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
const hex = (c: Rgb) =>
  "#" +
  c
    .map((v) =>
      Math.floor(v + 0.5)
        .toString(16)
        .padStart(2, "0"),
    )
    .join("");

/** A cell's background and text colour for a script's colour text; null leaves the cell in the theme's colours. */
export function readableColour(text: string, bg1: string, textInvert: string): { background: string; color: string } | null {
  let bg = parseColour(text);
  const a = parseColour(bg1);
  const b = parseColour(textInvert);
  if (!bg || !a || !b) return null;
  const useInvert = contrast(lum(b), lum(bg)) >= contrast(lum(a), lum(bg));
  const fg = useInvert ? b : a;
  const fgL = lum(fg);
  for (let i = 0; i < 24 && contrast(lum(bg), fgL) < 4.5; i++) {
    bg = fgL > lum(bg) ? (bg.map((v) => v * 0.9) as Rgb) : (bg.map((v) => v + (255 - v) * 0.1) as Rgb);
  }
  return { background: hex(bg), color: useInvert ? textInvert : bg1 };
}

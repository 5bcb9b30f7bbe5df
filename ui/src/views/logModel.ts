// The Log View's reading of a line: its script source and its level, and the
// filter over both.
export const APPLICATION = "Application";
export const ALL_SCRIPTS = "All scripts";
export const LEVELS = [
  { value: "info", label: "Info" },
  { value: "warn", label: "Warnings" },
  { value: "error", label: "Errors" },
] as const;

const SOURCE = /^(?:\[\d\d:\d\d:\d\d\] )?((?:decoder|pattern generator|pattern) \[[^\]]*\])/;

/** The script source of a line, or null for the application's own lines. */
export function lineSource(line: string): string | null {
  if (line.startsWith("[pattern] ")) return "pattern";
  return SOURCE.exec(line)?.[1] ?? null;
}

export function lineLevel(line: string): "info" | "warn" | "error" | null {
  let best: "info" | "warn" | "error" | null = null;
  let at = Infinity;
  for (const l of ["info", "warn", "error"] as const) {
    const i = line.indexOf(`[${l}]`);
    if (i >= 0 && i < at) {
      at = i;
      best = l;
    }
  }
  return best;
}

/** Source options: the application, all scripts, then each script source in order of first appearance. */
export function sourceOptions(lines: readonly string[]): string[] {
  const seen = new Set<string>();
  for (const l of lines) {
    const s = lineSource(l);
    if (s !== null) seen.add(s);
  }
  return [APPLICATION, ALL_SCRIPTS, ...seen];
}

export function lineShown(line: string, sources: readonly string[], levels: readonly string[]): boolean {
  if (sources.length > 0) {
    const s = lineSource(line);
    const ok = s === null ? sources.includes(APPLICATION) : sources.includes(ALL_SCRIPTS) || sources.includes(s);
    if (!ok) return false;
  }
  if (levels.length > 0) {
    const l = lineLevel(line);
    if (l === null || !levels.includes(l)) return false;
  }
  return true;
}

/** Positions of the shown lines that contain the text, case-insensitively. */
export function logHits(lines: readonly string[], text: string): number[] {
  if (text === "") return [];
  const t = text.toLowerCase();
  const out: number[] = [];
  lines.forEach((l, i) => l.toLowerCase().includes(t) && out.push(i));
  return out;
}

export const wrapHit = (cur: number, step: number, n: number) => (n === 0 ? 0 : (((cur + step) % n) + n) % n);

// The texts of a view's column filters as typed, and what they mean.
import { FILTER_TOOLTIPS, filterTextInvalid, toRowFilter, type FilterField, type RowFilter } from "../format/parse";

export type FilterTexts = { title: string; content: string; sources: number[]; channels: number[]; from: string; to: string; dur: string };

export const emptyFilterTexts = (): FilterTexts => ({ title: "", content: "", sources: [], channels: [], from: "", to: "", dur: "" });

const numList = (v: unknown): number[] | null => (Array.isArray(v) ? v.filter((x): x is number => typeof x === "number") : null);

/** A stored record merged over the defaults; fields of the wrong kind are ignored. */
export function readFilterTexts(v: unknown): FilterTexts {
  const f = emptyFilterTexts();
  if (!v || typeof v !== "object") return f;
  const o = v as Record<string, unknown>;
  for (const k of ["title", "content", "from", "to", "dur"] as const) if (typeof o[k] === "string") f[k] = o[k] as string;
  f.sources = numList(o.sources) ?? [];
  f.channels = numList(o.channels) ?? [];
  return f;
}

export function filterTextsEmpty(f: FilterTexts): boolean {
  return (
    f.title === "" && f.content === "" && f.from.trim() === "" && f.to.trim() === "" && f.dur.trim() === "" && f.sources.length === 0 && f.channels.length === 0
  );
}

export function rowFilterOf(f: FilterTexts, sampleRate: number, stateMode: boolean): RowFilter {
  return toRowFilter({ ...f, duration: f.dur }, sampleRate, stateMode);
}

const FIELD: Record<"from" | "to" | "dur", FilterField> = { from: "from", to: "to", dur: "duration" };

export function fieldInvalid(field: "from" | "to" | "dur", text: string, stateMode: boolean): boolean {
  return filterTextInvalid(FIELD[field], text, stateMode);
}

export function fieldTooltip(field: "from" | "to" | "dur", stateMode: boolean): string {
  const t = FILTER_TOOLTIPS[FIELD[field]];
  return stateMode ? t.state : t.time;
}

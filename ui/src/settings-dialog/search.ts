// The settings search: each word of the query scores against an entry's label, section and keywords.
import type { Entry } from "./catalogue";

function wordScore(word: string, entry: Entry): number {
  const label = entry.label.toLowerCase();
  if (label.startsWith(word)) return 4;
  if (label.includes(" " + word)) return 3;
  if (label.includes(word) || entry.tab.toLowerCase().includes(word)) return 2;
  if (entry.keywords.toLowerCase().includes(word)) return 1;
  return 0;
}

/** Entries every word matches, highest total first; catalogue order among equal totals. */
export function searchSettings(query: string, entries: ReadonlyArray<Entry>): Entry[] {
  const words = query
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w !== "");
  if (words.length === 0) return [];
  const scored: { entry: Entry; total: number; index: number }[] = [];
  entries.forEach((entry, index) => {
    let total = 0;
    for (const w of words) {
      const s = wordScore(w, entry);
      if (s === 0) return;
      total += s;
    }
    scored.push({ entry, total, index });
  });
  scored.sort((a, b) => b.total - a.total || a.index - b.index);
  return scored.map((s) => s.entry);
}

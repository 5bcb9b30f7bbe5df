// The dock's cards: their order, default open state, and which lock while a capture runs.
export const CARDS = [
  { title: "Protocols", open: true, locks: false },
  { title: "Pattern Generator", open: true, locks: false },
  { title: "Views", open: true, locks: false },
  { title: "Annotations", open: false, locks: false },
  { title: "Signal Overlay", open: false, locks: true },
  { title: "Signal builders", open: true, locks: false },
] as const;

export const LOCKED_TITLE = "Not available while an acquisition is running";

/** Card open states as the UI state keeps them: [title, open] pairs (a record of either form is read too). */
export function readDockOpen(list: unknown[]): Record<string, boolean> {
  const out: Record<string, boolean> = {};
  for (const e of list) {
    if (Array.isArray(e) && typeof e[0] === "string" && typeof e[1] === "boolean") out[e[0]] = e[1];
    else if (e && typeof e === "object" && typeof (e as Record<string, unknown>).title === "string" && typeof (e as Record<string, unknown>).open === "boolean")
      out[(e as { title: string }).title] = (e as { open: boolean }).open;
  }
  return out;
}

export const writeDockOpen = (m: Record<string, boolean>): unknown[] => Object.entries(m);

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** "3 markers and 1 measure": each part only when not zero. */
export function annotationCounts(markers: number, measures: number): string {
  return [markers ? plural(markers, "marker", "markers") : "", measures ? plural(measures, "measure", "measures") : ""].filter(Boolean).join(" and ");
}

export const channelCount = (n: number) => plural(n, "channel", "channels");

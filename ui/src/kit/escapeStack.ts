// The page's Escape stack: open dialogs and menus register a closer; Escape closes
// only the most recent one whose test passes, and reaches nothing else.
export type EscapeEntry = { close: () => void; active?: () => boolean };

const stack: EscapeEntry[] = [];
let listening = false;

function onKey(e: KeyboardEvent): void {
  if (e.key !== "Escape") return;
  // A search box with text empties itself first (find bar, column filter).
  const t = e.target as HTMLInputElement | null;
  if (t?.dataset && t.dataset.escapeClears !== undefined && t.value !== "") return;
  for (let i = stack.length - 1; i >= 0; i--) {
    const entry = stack[i];
    if (entry.active && !entry.active()) continue;
    e.preventDefault();
    e.stopImmediatePropagation();
    entry.close();
    return;
  }
}

/** Registers a closer; the returned function unregisters it. */
export function pushEscape(entry: EscapeEntry): () => void {
  stack.push(entry);
  if (!listening && typeof window !== "undefined") {
    window.addEventListener("keydown", onKey, true);
    listening = true;
  }
  return () => {
    const i = stack.lastIndexOf(entry);
    if (i >= 0) stack.splice(i, 1);
    if (stack.length === 0 && listening) {
      window.removeEventListener("keydown", onKey, true);
      listening = false;
    }
  };
}

export function escapeDepth(): number {
  return stack.length;
}

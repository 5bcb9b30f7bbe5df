// The search-field shortcut: while search fields are registered, the chord of
// `ui.search` ("/" by default) pressed outside a text field focuses the newest
// field whose input is in the document.
import { getOwner, onCleanup } from "solid-js";
import { chordOfEvent, chordText, shortcutFor } from "../settings/shortcuts";

type Field = () => HTMLInputElement | null | undefined;
const fields: Field[] = [];
let listening = false;

function editable(t: EventTarget | null): boolean {
  const el = t as HTMLElement | null;
  return !!el && !!el.tagName && (el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName));
}

export function onSearchKey(e: KeyboardEvent, doc: Document = document): boolean {
  if (editable(e.target)) return false;
  const chord = chordOfEvent(e);
  if (!chord || chordText(chord) !== shortcutFor("ui.search")) return false;
  for (let i = fields.length - 1; i >= 0; i--) {
    const input = fields[i]();
    if (!input || !doc.contains(input)) continue;
    e.preventDefault();
    input.focus();
    input.select();
    return true;
  }
  return false;
}

const listener = (e: KeyboardEvent) => void onSearchKey(e);

/** Registers a search field for the caller's lifetime (or until the returned function is called). */
export function registerSearchField(field: Field): () => void {
  fields.push(field);
  if (!listening && typeof window !== "undefined") {
    window.addEventListener("keydown", listener);
    listening = true;
  }
  let done = false;
  const off = () => {
    if (done) return;
    done = true;
    const i = fields.lastIndexOf(field);
    if (i >= 0) fields.splice(i, 1);
    if (fields.length === 0 && listening) {
      window.removeEventListener("keydown", listener);
      listening = false;
    }
  };
  if (getOwner()) onCleanup(off);
  return off;
}

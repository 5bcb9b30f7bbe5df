// What the recording dialog makes of a key press or a click.
import { chordOfEvent, type Chord } from "../settings/shortcuts";

export type Recorded = { chord: Chord | null; message: string };

type Mods = { ctrlKey: boolean; shiftKey: boolean; altKey: boolean };

function heldText(e: Mods): string {
  const held = [e.ctrlKey && "Ctrl", e.shiftKey && "Shift", e.altKey && "Alt"].filter(Boolean) as string[];
  return held.length ? held.join(" + ") + " + …" : "";
}

/** A key press: a chord when it names a key, else the held modifiers as a message. */
export function recordKey(e: Mods & { key: string }): Recorded {
  const chord = chordOfEvent(e);
  return chord ? { chord, message: "" } : { chord: null, message: heldText(e) };
}

/** A click on the capture box: it needs at least one modifier. */
export function recordClick(e: Mods): Recorded {
  if (!e.ctrlKey && !e.shiftKey && !e.altKey) return { chord: null, message: "Hold Ctrl, Shift or Alt" };
  return { chord: { ctrl: e.ctrlKey, shift: e.shiftKey, alt: e.altKey, key: "Click" }, message: "" };
}

// Keyboard shortcuts: chords, the action table, stored overrides and dispatch.
import { createSignal, getOwner, onCleanup } from "solid-js";
import { stagedSetting } from "./persisted";
import { SETTINGS_PREFIX, readJson, writeJson } from "./storage";

export type Chord = { ctrl: boolean; shift: boolean; alt: boolean; key: string };

export function chordText(c: Chord, shown = false): string {
  const parts: string[] = [];
  if (c.ctrl) parts.push("Ctrl");
  if (c.shift) parts.push("Shift");
  if (c.alt) parts.push("Alt");
  parts.push(c.key);
  return parts.join(shown ? " + " : "+");
}

export function parseChord(text: string): Chord | null {
  let key: string;
  let rest: string;
  if (text.endsWith("+")) {
    key = "+";
    rest = text.slice(0, -1);
  } else {
    const i = text.lastIndexOf("+");
    key = text.slice(i + 1);
    rest = i >= 0 ? text.slice(0, i) : "";
  }
  if (key === "") return null;
  const mods = rest.split("+");
  return { ctrl: mods.includes("Ctrl"), shift: mods.includes("Shift"), alt: mods.includes("Alt"), key };
}

const ARROWS: Record<string, string> = { ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right" };

export function keyName(key: string): string | null {
  if (key === "Control" || key === "Shift" || key === "Alt" || key === "Meta") return null;
  if (key === " ") return "Space";
  if (ARROWS[key]) return ARROWS[key];
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

export function chordOfEvent(e: { key: string; ctrlKey: boolean; shiftKey: boolean; altKey: boolean }): Chord | null {
  const key = keyName(e.key);
  if (key === null) return null;
  // For "+", "=" or "/" the shifted character already is the key.
  const single = [...e.key].length === 1 && e.key !== " ";
  const upperOrDigit = /^[0-9]$/.test(e.key) || e.key !== e.key.toLowerCase();
  return { ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey && !(single && !upperOrDigit), key };
}

export type Action = { id: string; group: string; label: string; chord: string; repeat?: boolean; mouse?: boolean };

export const ACTIONS: ReadonlyArray<Action> = [
  { id: "ui.search", group: "General", label: "Focus the search field", chord: "/" },
  { id: "ui.settings", group: "General", label: "Open the settings", chord: "Ctrl+," },
  { id: "ws.new", group: "Workspace", label: "New workspace", chord: "Ctrl+N" },
  { id: "ws.open", group: "Workspace", label: "Open workspace…", chord: "Ctrl+O" },
  { id: "ws.save", group: "Workspace", label: "Save", chord: "Ctrl+S" },
  { id: "ws.saveAs", group: "Workspace", label: "Save as…", chord: "Ctrl+Shift+S" },
  { id: "ws.close", group: "Workspace", label: "Close workspace", chord: "Ctrl+W" },
  { id: "capture.toggle", group: "Capture", label: "Start / stop capture", chord: "Space" },
  { id: "capture.live", group: "Capture", label: "Live mode on / off", chord: "Shift+L" },
  { id: "view.zoomIn", group: "View", label: "Zoom in", chord: "Ctrl++", repeat: true },
  { id: "view.zoomOut", group: "View", label: "Zoom out", chord: "Ctrl+-", repeat: true },
  { id: "view.zoomFit", group: "View", label: "Zoom to fit", chord: "Ctrl+=" },
  { id: "view.trigger", group: "View", label: "Go to the trigger marker", chord: "Ctrl+T" },
  { id: "view.miniview", group: "View", label: "Miniview on / off", chord: "Shift+M" },
  { id: "view.log", group: "View", label: "Show the Log view", chord: "Ctrl+L" },
  { id: "nav.scrollUp", group: "Navigation", label: "Scroll the signals up", chord: "Ctrl+Up", repeat: true },
  { id: "nav.scrollDown", group: "Navigation", label: "Scroll the signals down", chord: "Ctrl+Down", repeat: true },
  { id: "nav.scrollLeft", group: "Navigation", label: "Scroll the signals left", chord: "Ctrl+Left", repeat: true },
  { id: "nav.scrollRight", group: "Navigation", label: "Scroll the signals right", chord: "Ctrl+Right", repeat: true },
  { id: "nav.channelNext", group: "Navigation", label: "Select the row below", chord: "Shift+Down", repeat: true },
  { id: "nav.channelPrev", group: "Navigation", label: "Select the row above", chord: "Shift+Up", repeat: true },
  {
    id: "nav.channelExtendNext",
    group: "Navigation",
    label: "Extend the selection to the row below",
    chord: "Ctrl+Shift+Down",
    repeat: true,
  },
  {
    id: "nav.channelExtendPrev",
    group: "Navigation",
    label: "Extend the selection to the row above",
    chord: "Ctrl+Shift+Up",
    repeat: true,
  },
  {
    id: "nav.edgeNext",
    group: "Navigation",
    label: "Next transition on the selected channel",
    chord: "Shift+Right",
    repeat: true,
  },
  {
    id: "nav.edgePrev",
    group: "Navigation",
    label: "Previous transition on the selected channel",
    chord: "Shift+Left",
    repeat: true,
  },
  { id: "annot.marker", group: "Annotations", label: "New marker", chord: "Ctrl+M" },
  { id: "annot.measure", group: "Annotations", label: "New standard measurement", chord: "Ctrl+Shift+M" },
  { id: "overlay.draw", group: "Signal overlay", label: "Draw overlay", chord: "Ctrl+D" },
  { id: "overlay.move", group: "Signal overlay", label: "Edit overlay", chord: "Ctrl+E" },
  { id: "overlay.undo", group: "Signal overlay", label: "Undo the last stroke", chord: "Ctrl+Z" },
  { id: "overlay.redo", group: "Signal overlay", label: "Redo the last stroke", chord: "Ctrl+Y" },
  { id: "select.add", group: "Selection", label: "Add a row to the selection", chord: "Ctrl+Click", mouse: true },
  { id: "select.range", group: "Selection", label: "Select every row in between", chord: "Shift+Click", mouse: true },
  {
    id: "select.addRange",
    group: "Selection",
    label: "Add every row in between to the selection",
    chord: "Ctrl+Shift+Click",
    mouse: true,
  },
];

export const ACTION_GROUPS: string[] = [...new Set(ACTIONS.map((a) => a.group))];

const OVERRIDES_KEY = SETTINGS_PREFIX + "shortcuts";
export type Overrides = Record<string, string>;

export function readOverrides(): Overrides {
  const v = readJson(OVERRIDES_KEY);
  const out: Overrides = {};
  if (v && typeof v === "object" && !Array.isArray(v)) {
    for (const [k, t] of Object.entries(v)) if (typeof t === "string") out[k] = t;
  }
  return out;
}

const [overrides, putOverrides] = createSignal<Overrides>(readOverrides());
export { overrides };

export function setOverrides(o: Overrides): void {
  putOverrides(o);
  writeJson(OVERRIDES_KEY, o);
}

export function reloadOverridesForTest(): void {
  putOverrides(readOverrides());
}

function effective(o: Overrides, id: string): string | null {
  const a = ACTIONS.find((x) => x.id === id);
  if (!a) return null;
  const t = o[id];
  if (t !== undefined && parseChord(t)) return chordText(parseChord(t)!);
  return a.chord;
}

export const shortcutFor = (id: string) => effective(overrides(), id);

let stagedShortcuts: ReturnType<typeof stagedSetting<Overrides>> | null = null;
export function stagedOverrides() {
  if (!stagedShortcuts) stagedShortcuts = stagedSetting(overrides, setOverrides);
  return stagedShortcuts;
}
export const stagedShortcutFor = (id: string) => effective(stagedOverrides().get(), id);
export const stagedOverridden = (id: string) => stagedOverrides().get()[id] !== undefined;
export function setStagedChord(id: string, chord: Chord | null): void {
  const next = { ...stagedOverrides().get() };
  if (chord) next[id] = chordText(chord);
  else delete next[id];
  stagedOverrides().set(next);
}
export function clearStagedOverrides(): void {
  stagedOverrides().set({});
}
/** Other actions whose staged chord is the same as this one's. */
export function clashes(id: string): string[] {
  const mine = stagedShortcutFor(id);
  return ACTIONS.filter((a) => a.id !== id && stagedShortcutFor(a.id) === mine).map((a) => a.id);
}

type Handler = (repeat: boolean) => void;
/** Per action, its bound handlers in binding order; the newest one runs. */
const handlers = new Map<string, Handler[]>();

/**
 * Binds a handler for the caller's lifetime. When it ends, the newest binding still alive runs again:
 * tabs kept mounted bind and unbind in any order as they are shown and hidden.
 */
export function registerAction(id: string, handler: Handler): void {
  const stack = handlers.get(id) ?? [];
  stack.push(handler);
  handlers.set(id, stack);
  if (getOwner()) {
    onCleanup(() => {
      const i = stack.lastIndexOf(handler);
      if (i >= 0) stack.splice(i, 1);
      if (stack.length === 0 && handlers.get(id) === stack) handlers.delete(id);
    });
  }
}

export function runAction(id: string, repeat = false): boolean {
  const stack = handlers.get(id);
  const h = stack?.[stack.length - 1];
  if (!h) return false;
  h(repeat);
  return true;
}

function typingTarget(t: EventTarget | null): boolean {
  const el = t as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName);
}

const PRESSABLE = ["BUTTON", "A", "SUMMARY"];

/**
 * The pressable element the pointer last gave focus to, until focus moves elsewhere. A button only
 * clicked keeps focus, but Space and Enter then mean the shortcuts, not pressing it again.
 */
let pointerFocused: Element | null = null;

export function dispatchKey(e: KeyboardEvent, doc: Document = document): void {
  const target = e.target as HTMLElement | null;
  if (typingTarget(target)) return;
  const pressKey = e.key === " " || e.key === "Enter";
  if (pressKey && target && PRESSABLE.includes(target.tagName) && target !== pointerFocused) return;
  if (doc.querySelector(".modal-backdrop")) return;
  const chord = chordOfEvent(e);
  if (!chord) return;
  const text = chordText(chord);
  const action = ACTIONS.find((a) => !a.mouse && shortcutFor(a.id) === text);
  if (!action) return;
  if (e.repeat && !action.repeat) return;
  if (!runAction(action.id, e.repeat)) return;
  e.preventDefault();
  // Some engines press a focused button on the key's release.
  if (pressKey && target && PRESSABLE.includes(target.tagName)) swallowRelease = e.key;
}

let swallowRelease: string | null = null;

/** Notes the pressable element under a pointer press; any other focus forgets it. */
export function trackPointerFocus(win: Window = window): () => void {
  const press = (e: PointerEvent) => {
    const t = e.target as Element | null;
    pointerFocused = t?.closest?.(PRESSABLE.map((n) => n.toLowerCase()).join(",")) ?? null;
  };
  const focus = (e: FocusEvent) => {
    if (e.target !== pointerFocused) pointerFocused = null;
  };
  const release = (e: KeyboardEvent) => {
    if (e.key !== swallowRelease) return;
    swallowRelease = null;
    e.preventDefault();
  };
  win.addEventListener("pointerdown", press, true);
  win.addEventListener("focusin", focus, true);
  win.addEventListener("keyup", release, true);
  return () => {
    win.removeEventListener("pointerdown", press, true);
    win.removeEventListener("focusin", focus, true);
    win.removeEventListener("keyup", release, true);
    pointerFocused = null;
  };
}

export function installShortcutDispatcher(win: Window = window): () => void {
  const h = (e: KeyboardEvent) => dispatchKey(e, win.document);
  const untrack = trackPointerFocus(win);
  win.addEventListener("keydown", h);
  return () => {
    win.removeEventListener("keydown", h);
    untrack();
  };
}

// The panel registry: the frame's slots for list views and dock cards. Each
// slot has its key, title and place from the start; a feature folder fills a
// slot by registering its component under the slot's key. A slot nobody filled
// shows a placeholder with its title, so the frame never moves when it is filled.
import type { JSX } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";

export type PanelKind = "view" | "card";

export type PanelDef = {
  key: string;
  title: string;
  /** Renders the panel for the tab's view. */
  render: (view: WorkspaceView) => JSX.Element;
  /** Dock cards: open when the tab has no saved state for it. */
  defaultOpen?: boolean;
  /** Dock cards: inert while a capture runs. */
  locks?: boolean;
  /** Dock cards: a mark beside the card's title. */
  mark?: (view: WorkspaceView) => JSX.Element;
};

type Slot = { kind: PanelKind; key: string; title: string; defaultOpen: boolean; locks: boolean; def: PanelDef | null };

const slot = (kind: PanelKind, key: string, title: string, defaultOpen = true, locks = false): Slot => ({ kind, key, title, defaultOpen, locks, def: null });

/** The list views, in the view registry's order. */
const VIEW_SLOTS: Slot[] = [
  slot("view", "packets", "Packet View"),
  slot("view", "hex", "Hex View"),
  slot("view", "raw", "Raw View"),
  slot("view", "measures", "Measures View"),
  slot("view", "markers", "Markers View"),
  slot("view", "log", "Log View"),
];

/** The dock's cards, top to bottom. */
const CARD_SLOTS: Slot[] = [
  slot("card", "device", "Device", true, true),
  slot("card", "trigger", "Trigger", true, true),
  slot("card", "protocols", "Protocols"),
  slot("card", "pattern", "Pattern Generator"),
  slot("card", "views", "Views"),
  slot("card", "annotations", "Annotations", false),
  slot("card", "export", "Export", false, true),
  slot("card", "overlay", "Signal Overlay", false, true),
  slot("card", "builders", "Signal builders"),
];

const slots = (kind: PanelKind) => (kind === "view" ? VIEW_SLOTS : CARD_SLOTS);
const findSlot = (key: string) => VIEW_SLOTS.find((s) => s.key === key) ?? CARD_SLOTS.find((s) => s.key === key) ?? null;

/**
 * Fills the slot of `def.key` (a list view or a dock card); a key registered
 * again replaces the earlier one. A key with no slot is added as a list view
 * after the others.
 */
export function registerPanel(def: PanelDef, kind: PanelKind = "view"): void {
  const s = findSlot(def.key);
  if (s) {
    s.def = def;
    if (def.defaultOpen !== undefined) s.defaultOpen = def.defaultOpen;
    if (def.locks !== undefined) s.locks = def.locks;
    return;
  }
  slots(kind).push({ kind, key: def.key, title: def.title, defaultOpen: def.defaultOpen ?? true, locks: def.locks ?? false, def });
}

export type PanelSlot = Readonly<Slot>;

/** The slots of one kind, in order, filled or not. */
export function panelSlots(kind: PanelKind = "view"): readonly PanelSlot[] {
  return slots(kind);
}

/** The registered component of a key; null while its slot is a placeholder. */
export function panelOf(key: string): PanelDef | null {
  return findSlot(key)?.def ?? null;
}

export function panelTitle(key: string): string {
  return findSlot(key)?.title ?? key;
}

/** The list views' keys in the view registry's order. */
export function panelOrder(): string[] {
  return VIEW_SLOTS.map((s) => s.key);
}

export function isViewKey(key: string): boolean {
  return VIEW_SLOTS.some((s) => s.key === key);
}

/** What a registered panel shows, or the slot's placeholder. */
export function renderSlot(key: string, view: WorkspaceView): JSX.Element {
  const def = panelOf(key);
  return def ? def.render(view) : placeholder(key);
}

function placeholder(key: string): JSX.Element {
  const el = document.createElement("div");
  el.className = "panel-slot";
  el.dataset.slot = key;
  el.textContent = panelTitle(key);
  return el;
}

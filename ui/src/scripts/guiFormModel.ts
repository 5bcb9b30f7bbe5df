// A script's configuration form as data: the items the server evaluated,
// what the user entered (kept by item id across pages), and the values sent
// back. No form is written for a particular script; this reads any of them.
import type { GuiItem as WireGuiItem } from "../protocol/wire.gen";

/** An item of the form as the server evaluated it. */
export type GuiItem = WireGuiItem;

/** What the user entered: item values, and the engineering text of engineering inputs. */
export type FormState = { values: Record<string, string>; eng: Record<string, string> };

/** One entry sent back to the server. */
export type GuiValue = { id: string; value: string; engineering_value?: string };

/** The kinds the renderer draws; containers only group children. */
export const SHOWN_KINDS = new Set([
  "ch_selector",
  "combo",
  "baud_selector",
  "text_input",
  "engineering_input",
  "checkbox",
  "info_label",
  "separator",
  "file_save",
  "file_load",
  "directory",
  "tab",
  "selectable_containers",
]);

const NOT_SENT = new Set(["separator", "info_label", "container"]);

/** The state an item list starts from: unset channel selectors get channels 0, 1, 2, … in item order. */
export function initialState(items: GuiItem[]): FormState {
  const values: Record<string, string> = {};
  const eng: Record<string, string> = {};
  let nextChannel = 0;
  for (const it of items) {
    switch (it.item_type) {
      case "ch_selector": {
        const n = Number(it.value);
        values[it.id] = it.value.trim() !== "" && Number.isFinite(n) && n >= 0 ? it.value : String(nextChannel++);
        break;
      }
      case "selectable_containers":
        values[it.id] = String(Math.max(0, it.combo_items.indexOf(it.value)));
        break;
      case "engineering_input":
        values[it.id] = it.value || "0";
        eng[it.id] = it.engineering_value || "0";
        break;
      default:
        values[it.id] = it.value;
    }
  }
  return { values, eng };
}

/** A new reply's items over what the user set: entries already held win, new items start fresh. */
export function mergeState(held: FormState, items: GuiItem[]): FormState {
  const init = initialState(items);
  return { values: { ...init.values, ...held.values }, eng: { ...init.eng, ...held.eng } };
}

/** The values to send, in item order; containers send "AUTO" and the chosen position. */
export function valuesToSend(items: GuiItem[], state: FormState): GuiValue[] {
  const out: GuiValue[] = [];
  for (const it of items) {
    if (NOT_SENT.has(it.item_type)) continue;
    const v = state.values[it.id];
    if (it.item_type === "selectable_containers") out.push({ id: it.id, value: "AUTO" + (v ?? "0") });
    else if (it.item_type === "engineering_input") out.push({ id: it.id, value: v ?? "0", engineering_value: state.eng[it.id] ?? "0" });
    else out.push({ id: it.id, value: v ?? it.value });
  }
  return out;
}

/** The form's values, then those of a preset whose ids the form does not have. */
export function withPreset(values: GuiValue[], preset: GuiValue[]): GuiValue[] {
  const have = new Set(values.map((v) => v.id));
  return [...values, ...preset.filter((p) => !have.has(p.id))];
}

/** The channel baud detection measures: the first channel selector's, 0 without one. */
export function baudChannel(items: GuiItem[], state: FormState): number {
  const sel = items.find((i) => i.item_type === "ch_selector");
  if (!sel) return 0;
  const n = Number(state.values[sel.id] ?? sel.value);
  return Number.isFinite(n) && n > 0 ? Math.trunc(n) : 0;
}

export const isChecked = (value: string | undefined): boolean => (value ?? "").toLowerCase().includes("true");

/** A file dialog's filter from an item's extension ("*.csv" → CSV), none when empty. */
export function fileFilter(extension: string): { name: string; extensions: string[] } | null {
  const ext = extension.replace(/^[*.]+/, "");
  return ext ? { name: ext.toUpperCase(), extensions: [ext] } : null;
}

/** A channel option's label: the label, and the name in brackets when it differs. */
export function channelOptionLabel(ch: { ch_label: string; name: string }): string {
  return ch.name && ch.name !== ch.ch_label ? `${ch.ch_label} (${ch.name})` : ch.ch_label;
}

/** The shown top-level items of a page, in order. */
export const topItems = (items: GuiItem[], page: number): GuiItem[] => items.filter((i) => i.page_id === page && i.parent_id === "");

export const childrenOf = (items: GuiItem[], parent: string, page: number): GuiItem[] => items.filter((i) => i.parent_id === parent && i.page_id === page);

/** A rounded rate with thousands separators, as the baud offer shows it. */
export const groupedRate = (n: number): string => Math.round(n).toLocaleString("en-US");

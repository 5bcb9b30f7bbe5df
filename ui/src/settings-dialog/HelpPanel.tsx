// The help beside a setting: its label, its preview and its blurb.
import { Show } from "solid-js";
import { CATALOGUE } from "./catalogue";
import type { StagedCopies } from "./staged";
import { Preview } from "./previews/Preview";

export const PREVIEWED = new Set([
  "appearance.theme",
  "appearance.filled",
  "appearance.hover",
  "appearance.cursorReadout",
  "navigation.miniview",
  "navigation.wheel",
  "navigation.dblclick",
  "navigation.jump",
  "navigation.rubber",
  "navigation.rowdrag",
]);
export const hasPreview = (id: string) => PREVIEWED.has(id);

export function HelpPanel(p: { id: string; staged: StagedCopies; onClose: () => void }) {
  const entry = CATALOGUE.find((e) => e.id === p.id)!;
  return (
    <div class="settings-help">
      <div class="settings-help-head">
        <span>{entry.label}</span>
        <button class="icon-btn" title="Close the help" onClick={() => p.onClose()}>
          ✕
        </button>
      </div>
      <Preview id={p.id} staged={p.staged} />
      <Show when={entry.blurb}>
        <p class="settings-help-blurb">{entry.blurb}</p>
      </Show>
    </div>
  );
}

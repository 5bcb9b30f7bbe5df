// The dock's Views card: one entry per list view, marked while open; a click
// toggles it. Below, the reset of the tab's view layout.
import { For, Show } from "solid-js";
import { panelSlots } from "./panels";
import type { TabEntry } from "./tabs";
import { resetViews, toggleView } from "./viewActions";

export function ViewsCard(props: { tab: TabEntry }) {
  const dock = props.tab.dock;
  return (
    <div class="menu-list views-card">
      <For each={panelSlots("view")}>
        {(s) => (
          <button class="menu-entry" classList={{ marked: dock.placementOf(s.key) !== "closed" }} data-view={s.key} onClick={() => toggleView(props.tab, s.key)}>
            <span>{s.title}</span>
            <Show when={dock.placementOf(s.key) !== "closed"}>
              <span class="menu-mark" title="This view is open">
                ●
              </span>
            </Show>
          </button>
        )}
      </For>
      <div class="menu-hr" />
      <button class="menu-entry" title="Send every open view back to the bottom panel, at its default size" onClick={() => resetViews(props.tab)}>
        Reset views positions
      </button>
    </div>
  );
}

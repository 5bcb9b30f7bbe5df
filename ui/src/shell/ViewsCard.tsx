// The dock's Views card: one entry per list view, marked while open; a click
// toggles it. Below, the reset of the tab's view layout.
import { For } from "solid-js";
import { DockEntry } from "./DockEntry";
import { panelSlots } from "./panels";
import type { TabEntry } from "./tabs";
import { resetViews, toggleView } from "./viewActions";

export function ViewsCard(props: { tab: TabEntry }) {
  const dock = props.tab.dock;
  return (
    <div class="menu-list views-card">
      <For each={panelSlots("view")}>
        {(s) => (
          <DockEntry
            title={s.title}
            marked={dock.placementOf(s.key) !== "closed"}
            markTitle="This view is open"
            view={s.key}
            onClick={() => toggleView(props.tab, s.key)}
          >
            {s.title}
          </DockEntry>
        )}
      </For>
      <div class="menu-hr" />
      <DockEntry title="Send every open view back to the bottom panel, at its default size" onClick={() => resetViews(props.tab)}>
        Reset views positions
      </DockEntry>
    </div>
  );
}

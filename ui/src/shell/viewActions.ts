// What the dock's Views card, the close marks and the shortcuts do to a tab's views.
import { closeAllTearOffs, closeTearOff, tearOff } from "./tearoff";
import type { TabEntry } from "./tabs";

/** Toggles a view: a torn-off one's window closes, an open one closes, a closed one reopens where it last was. */
export function toggleView(tab: TabEntry, view: string): void {
  if (tab.dock.placementOf(view) === "window") return closeTearOff(tab, view);
  if (tab.dock.toggle(view) === "tear-off") {
    // Back to a window: the placement becomes `window` once it is open.
    tab.dock.place({ [view]: "closed" });
    void tearOff(tab, view, false);
  }
}

/** Every tear-off window closes, then every open view goes back to the bottom panel at its default size. */
export function resetViews(tab: TabEntry): void {
  const torn = Object.entries(tab.dock.placements())
    .filter(([, p]) => p === "window")
    .map(([v]) => v);
  closeAllTearOffs(tab);
  tab.dock.place(Object.fromEntries(torn.map((v) => [v, "bottom" as const])));
  tab.dock.reset();
}

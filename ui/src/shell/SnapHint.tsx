// The main window's side of re-docking: a view window being dragged reports
// the zone under the cursor (the snap hint shows where the view would land)
// and, on release, the zone it was dropped on.
import { Show, createSignal, onCleanup } from "solid-js";
import { onViewLink } from "./viewLink";
import type { Tabs } from "./tabs";
import { redockEffect, type Hint } from "./redockMessages";

export function useRedockReceiver(tm: Pick<Tabs, "tabs" | "active">) {
  const [hint, setHint] = createSignal<Hint | null>(null);
  onCleanup(
    onViewLink((msg) => {
      for (const t of tm.tabs()) {
        if (typeof msg.wsId !== "number" || t.view.conn.workspaceId !== msg.wsId) continue;
        const e = redockEffect(msg, tm.active() === t.id);
        if (!e) continue;
        if (e.hint !== undefined) setHint(e.hint);
        if (e.place) t.dock.place({ [e.place.view]: e.place.zone });
      }
    }),
  );
  return { hint };
}

export function SnapHint(props: { hint: Hint | null }) {
  return (
    <Show when={props.hint} keyed>
      {(h) => (
        <div
          class="snap-hint"
          data-zone={h.zone}
          style={
            h.zone === "right"
              ? { top: "42px", bottom: "28px", right: "4px", width: `${h.rightW}px` }
              : { left: "288px", right: "4px", bottom: "28px", height: `${h.bottomH}px` }
          }
        />
      )}
    </Show>
  );
}

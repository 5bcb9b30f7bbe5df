// The workspace tabs' contents. A tab's views stay mounted while it is among the most recently
// shown, taken out of the page while another is shown: switching back draws from the tab's own
// WebGL context and tile cache instead of building both anew. Browsers keep only about sixteen
// WebGL contexts alive, so beyond `KEPT_TABS` the least recently shown tab is let go.
import { Show, createMemo, createRoot, getOwner, onCleanup, untrack, type JSX } from "solid-js";
import type { TabEntry } from "./tabs";

export const KEPT_TABS = 10;

type Kept = { node: JSX.Element; dispose: () => void };

/** Most recently shown first: the ids to keep after showing `shown` among `open` tabs. */
export function keptOrder(order: number[], open: Set<number>, shown: number | null, limit = KEPT_TABS): number[] {
  const rest = order.filter((id) => id !== shown && open.has(id));
  const next = shown !== null && open.has(shown) ? [shown, ...rest] : rest;
  return next.slice(0, limit);
}

export function TabStage(props: {
  tabs: TabEntry[];
  active: TabEntry | null;
  /** One tab's contents; `shown` tells whether they are in the page now. */
  render: (t: TabEntry, shown: () => boolean) => JSX.Element;
  fallback: JSX.Element;
}) {
  const owner = getOwner();
  const kept = new Map<number, Kept>();
  let order: number[] = [];

  const node = createMemo(() => {
    const t = props.active;
    const open = new Set(props.tabs.map((x) => x.id));
    return untrack(() => {
      order = keptOrder(order, open, t?.id ?? null);
      for (const [id, k] of kept)
        if (!order.includes(id)) {
          k.dispose();
          kept.delete(id);
        }
      if (!t) return null;
      let k = kept.get(t.id);
      if (!k) {
        const id = t.id;
        k = createRoot((dispose) => ({ node: props.render(t, () => props.active?.id === id), dispose }), owner);
        kept.set(id, k);
      }
      return k.node;
    });
  });
  onCleanup(() => {
    for (const k of kept.values()) k.dispose();
    kept.clear();
  });

  return (
    <Show when={node()} fallback={props.fallback}>
      {(n) => <>{n()}</>}
    </Show>
  );
}

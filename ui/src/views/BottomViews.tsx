// The bottom panel's list views until the shell docks them: one tab per
// registered view, the chosen one shown under the waveform.
import { For, Show, createSignal, type Signal } from "solid-js";
import { panelOf, panels } from "../shell/panels";
import type { WorkspaceView } from "../waveform/workspaceView";

const shownOf = new WeakMap<WorkspaceView, Signal<string | null>>();

/** The view shown in a tab's bottom panel, or null. */
export function bottomView(ws: WorkspaceView): Signal<string | null> {
  let s = shownOf.get(ws);
  if (!s) shownOf.set(ws, (s = createSignal<string | null>(null)));
  return s;
}

export function BottomViews(props: { ws: WorkspaceView }) {
  const [shown, setShown] = bottomView(props.ws);
  return (
    <div class="bottom-views" classList={{ open: shown() !== null }}>
      <div class="bottom-views-tabs">
        <For each={panels()}>
          {(p) => (
            <button class="bottom-views-tab" classList={{ active: shown() === p.key }} data-view={p.key} onClick={() => setShown(shown() === p.key ? null : p.key)}>
              {p.title}
            </button>
          )}
        </For>
      </div>
      <Show when={shown()} keyed>
        {(key) => <div class="bottom-views-body">{panelOf(key)?.render(props.ws)}</div>}
      </Show>
    </div>
  );
}

// The bottom panel's list views until the shell docks them: one tab per
// registered view, the chosen one shown under the waveform.
import { For, Show, createSignal } from "solid-js";
import { panelOf, panels } from "../shell/panels";
import type { WorkspaceView } from "../waveform/workspaceView";

export function BottomViews(props: { ws: WorkspaceView }) {
  const [shown, setShown] = createSignal<string | null>(null);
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

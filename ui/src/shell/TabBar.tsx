// The strip of workspace tabs: one per open workspace, the active one marked.
import { For } from "solid-js";

export function TabBar<T extends { id: string }>(props: {
  tabs: T[];
  name: (t: T) => string;
  active: string | null;
  onSelect: (id: string) => void;
  onClose: (id: string) => void;
}) {
  return (
    <div class="tab-bar">
      <For each={props.tabs}>
        {(t) => (
          <div class="tab" classList={{ active: t.id === props.active }} onClick={() => props.onSelect(t.id)}>
            <span>{props.name(t)}</span>
            <button
              class="icon-btn"
              title="Close workspace"
              onClick={(e) => {
                e.stopPropagation();
                props.onClose(t.id);
              }}
            >
              ✕
            </button>
          </div>
        )}
      </For>
    </div>
  );
}

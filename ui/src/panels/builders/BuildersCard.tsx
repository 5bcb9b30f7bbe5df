// The body of the "Signal builders" card: the builders that wrote generated channels,
// with rebuild and remove, and the way to add one.
import { For, Show, createMemo } from "solid-js";
import { openAddScript } from "../../scripts";
import { useScriptsShell } from "../../scripts";
import { useWorkspace } from "../../viewmodel/context";
import { builderStateText, readBuilders } from "./builderRows";

export function BuildersCard() {
  const view = useWorkspace();
  const shell = useScriptsShell();
  const conn = view.conn;
  const builders = createMemo(() => readBuilders(conn.generation.generation().builders));
  const labelOf = (ch: number) => conn.channels().find((c) => c.index === ch)?.ch_label ?? `CH${ch + 1}`;
  const anyBuilder = () => (shell?.control.scripts() ?? []).some((s) => s.capabilities.builder);

  return (
    <div class="builders-card">
      <For each={builders()}>
        {(b) => (
          <div
            class="proto-row builder-row"
            classList={{ "proto-hidden": b.status === "error" }}
            title={b.status === "error" ? (b.error ?? "") : undefined}
            data-instance={b.id}
          >
            <div class="proto-line">
              <button
                class="proto-main"
                title="Edit the builder configuration"
                onClick={() => shell && openAddScript(shell, view, { mode: "builder", instance: { id: b.id, name: b.name, fileName: b.fileName } })}
              >
                <span class="proto-name">{b.name}</span>
                <span class="proto-sub hint">
                  {b.fileName + " · "}
                  <span class="builder-state" classList={{ on: b.status === "built" && b.channels.length > 0 }}>
                    {builderStateText(b, labelOf)}
                  </span>
                </span>
              </button>
              <button
                class="icon-btn builder-rebuild"
                title="Build the signal again with the current memory and rate"
                disabled={b.status === "building"}
                onClick={() => conn.generation.rebuildBuilder(b.id)}
              >
                ↻
              </button>
              <button class="icon-btn proto-remove" title="Remove the builder; what it wrote stays" onClick={() => conn.generation.removeBuilder(b.id)}>
                ✕
              </button>
            </div>
            <Show when={b.status === "error" && b.error}>
              <div class="builder-error">{b.error}</div>
            </Show>
          </div>
        )}
      </For>
      <button
        class="ghost-btn card-add"
        title={anyBuilder() ? "Choose a signal builder script from the library" : "No installed script provides on_build_signals"}
        disabled={!shell || !anyBuilder()}
        onClick={() => shell && openAddScript(shell, view, { mode: "builder" })}
      >
        + Add script…
      </button>
    </div>
  );
}

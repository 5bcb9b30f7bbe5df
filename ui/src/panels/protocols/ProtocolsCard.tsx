// The body of the "Protocols" card: the tab's decoder instances with their progress, and
// the buttons that hide, stop, relaunch, remove, reconfigure and add them.
import { For, Match, Show, Switch } from "solid-js";
import { sendViewLink } from "../../shell/viewLink";
import { openAddScript } from "../../scripts";
import { useScriptsShell } from "../../scripts";
import { useWorkspace } from "../../viewmodel/context";
import { decoderBar, decoderSubline, isRunning } from "./rows";

export function ProtocolsCard() {
  const view = useWorkspace();
  const shell = useScriptsShell();
  const conn = view.conn;
  const rows = () => conn.decoders.decoders().map((d) => ({ id: d.instance_id, name: d.name, fileName: d.file_name }));

  const toggleHidden = (id: number) => {
    conn.decoders.toggleDecoderHidden(id);
    const ws = conn.workspaceId;
    if (ws !== null) sendViewLink(ws, { hidden: [...conn.decoders.hiddenDecoders()] });
  };
  const edit = (r: { id: number; name: string; fileName: string }) => shell && openAddScript(shell, view, { mode: "decoder", instance: r });

  return (
    <div class="proto-card">
      <For each={rows()}>
        {(r) => {
          const progress = () => conn.decoders.decodeProgress()[r.id];
          const hidden = () => conn.decoders.hiddenDecoders().has(r.id);
          const bar = () => decoderBar(progress(), view.capture.isCapturing());
          return (
            <div class="proto-row" classList={{ "proto-hidden": hidden() }} data-instance={r.id}>
              <div class="proto-line">
                <button
                  class="icon-btn proto-eye"
                  classList={{ off: hidden() }}
                  title={hidden() ? "Show this decoder's items" : "Hide this decoder's items"}
                  onClick={() => toggleHidden(r.id)}
                >
                  {hidden() ? "◌" : "◉"}
                </button>
                <button class="proto-main" title="Edit this decoder's configuration" onClick={() => edit(r)}>
                  <span class="proto-name">{r.name}</span>
                  <span class="proto-sub hint">{decoderSubline(progress(), r.fileName)}</span>
                </button>
                <Show
                  when={isRunning(progress())}
                  fallback={
                    <button class="icon-btn proto-relaunch" title="Relaunch this decoder" onClick={() => conn.decoders.relaunchDecoder(r.id)}>
                      ↻
                    </button>
                  }
                >
                  <button class="icon-btn proto-stop" title="Stop this decoder" onClick={() => conn.decoders.stopDecoder(r.id)}>
                    ■
                  </button>
                </Show>
                <button class="icon-btn proto-remove" title="Remove this decoder" onClick={() => conn.decoders.removeDecoder(r.id)}>
                  ✕
                </button>
              </div>
              <Switch>
                <Match when={bar().kind === "chase"}>
                  <div class="proto-bar chase">
                    <div class="proto-bar-fill" />
                  </div>
                </Match>
                <Match when={bar().kind === "fill"}>
                  {(() => {
                    const b = () => bar() as { percent: number; done: boolean };
                    return (
                      <div class="proto-bar" classList={{ done: b().done }}>
                        <div class="proto-bar-fill" style={{ width: `${b().percent}%` }} />
                      </div>
                    );
                  })()}
                </Match>
              </Switch>
            </div>
          );
        }}
      </For>
      <button
        class="ghost-btn card-add"
        title="Choose a protocol script from the library"
        disabled={!shell}
        onClick={() => shell && openAddScript(shell, view, { mode: "decoder" })}
      >
        + Add new…
      </button>
    </div>
  );
}

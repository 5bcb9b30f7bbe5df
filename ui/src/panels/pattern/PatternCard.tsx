// The body of the "Pattern Generator" card: the one pattern script of the tab with its
// switch, preview, resume and generate-on-trigger flag.
import { Show, createEffect, createMemo, createSignal, onCleanup } from "solid-js";
import { openAddScript } from "../../scripts";
import { useScriptsShell } from "../../scripts";
import { useWorkspace } from "../../viewmodel/context";
import { askAddDecoderToo } from "./addDecoderToo";
import { previewFlow } from "./previewFlow";

export const LOCKED = "Not available while an acquisition is running";
const PREVIEW_SHOWN_AFTER_MS = 300;

/** The card head's mark while generation is armed. */
export function PatternMark() {
  const conn = useWorkspace().conn;
  const armed = () => {
    const g = conn.generation.pattern().generator;
    return !!g && g.enabled;
  };
  return (
    <Show when={armed()}>
      <span class="live-mark" title="Pattern generation is armed" />
    </Show>
  );
}

export function PatternCard() {
  const view = useWorkspace();
  const shell = useScriptsShell();
  const conn = view.conn;
  const gen = createMemo(() => {
    const g = conn.generation.pattern().generator;
    return g && { id: g.instance_id, fileName: g.file_name, name: g.name, enabled: g.enabled, paused: g.paused };
  });
  const capturing = () => view.capture.isCapturing();
  const library = () => shell?.control.scripts() ?? [];
  const anyPatternScript = () => library().some((s) => s.capabilities.pattern);

  // "Generating preview…" once a preview has run for a moment.
  const [slowPreview, setSlowPreview] = createSignal(false);
  createEffect(() => {
    if (conn.generation.patternPreview().status !== "started") {
      setSlowPreview(false);
      return;
    }
    const t = setTimeout(() => setSlowPreview(true), PREVIEW_SHOWN_AFTER_MS);
    onCleanup(() => clearTimeout(t));
  });
  const previewError = () => {
    const p = conn.generation.patternPreview();
    return p.status === "error" && p.error ? p.error : null;
  };

  const add = () => {
    if (!shell) return;
    openAddScript(shell, view, {
      mode: "pattern",
      onAdded: (fileName, values) => askAddDecoderToo(shell, view, library(), fileName, values),
    });
  };
  const addTitle = () =>
    capturing() ? LOCKED : !anyPatternScript() ? "No installed script provides on_pattern_generate" : "Choose a pattern generator script from the library";

  return (
    <div class="pattern-card">
      <Show
        when={gen()}
        fallback={
          <button class="ghost-btn card-add" title={addTitle()} disabled={!shell || capturing() || !anyPatternScript()} onClick={add}>
            + Add script…
          </button>
        }
      >
        {(g) => (
          <div class="proto-row pattern-row" classList={{ "proto-hidden": !g().enabled }} title={capturing() ? LOCKED : undefined}>
            <div class="proto-line">
              <button
                class="icon-btn pattern-power"
                classList={{ off: !g().enabled }}
                disabled={capturing()}
                title={g().enabled ? "Turn generation off; the script and its settings are kept" : "Turn generation back on"}
                onClick={() => conn.generation.setPatternEnabled(!g().enabled)}
              >
                {g().enabled ? "●" : "○"}
              </button>
              <button
                class="proto-main"
                disabled={capturing()}
                title="Edit the pattern generator configuration"
                onClick={() => shell && openAddScript(shell, view, { mode: "pattern", instance: { id: g().id, name: g().name, fileName: g().fileName } })}
              >
                <span class="proto-name">{g().name}</span>
                <span class="proto-sub hint">
                  {g().fileName + " · "}
                  <span class="pattern-state" classList={{ on: g().enabled }}>
                    {g().enabled ? "Armed" : "Off"}
                  </span>
                </span>
              </button>
              <button
                class="icon-btn proto-remove"
                disabled={capturing()}
                title="Remove the script and its settings; the switch on the left only stops generating"
                onClick={() => conn.generation.removePattern()}
              >
                ✕
              </button>
            </div>
          </div>
        )}
      </Show>
      <div class="pattern-actions">
        <button
          class="ghost-btn pattern-preview"
          disabled={!gen()?.enabled || capturing() || slowPreview()}
          title={capturing() ? LOCKED : "Run the script and show the pattern it would generate"}
          onClick={() => void previewFlow(view)}
        >
          {slowPreview() ? "Generating preview…" : "Preview pattern generation"}
        </button>
        <button
          class="ghost-btn pattern-resume"
          disabled={!gen()?.paused}
          title={gen()?.paused ? "Resume the pattern paused by builder_add_pause" : "Nothing to resume: the generator is not paused"}
          onClick={() => conn.generation.resumePattern()}
        >
          Resume generation
        </button>
        <label class="field check" title={capturing() ? LOCKED : undefined}>
          <input
            type="checkbox"
            checked={conn.generation.pattern().generate_on_trigger}
            disabled={capturing()}
            onChange={(e) => conn.generation.setGenerateOnTrigger(e.currentTarget.checked)}
          />
          <span>Generate on trigger</span>
        </label>
      </div>
      <Show when={previewError()}>
        <p class="protoadd-error pattern-error">{previewError()}</p>
      </Show>
    </div>
  );
}

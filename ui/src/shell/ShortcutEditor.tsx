// The Shortcuts section of the settings dialog and its recording dialog.
import { For, Show, createSignal, onCleanup, onMount } from "solid-js";
import {
  ACTIONS,
  ACTION_GROUPS,
  chordText,
  clashes,
  clearStagedOverrides,
  parseChord,
  setStagedChord,
  stagedOverridden,
  stagedOverrides,
  stagedShortcutFor,
  type Action,
  type Chord,
} from "../settings/shortcuts";
import { recordClick, recordKey } from "./recording";
import { useEscape } from "../kit/useEscape";

const shown = (text: string | null) => (text ? chordText(parseChord(text)!, true) : "");

export function ShortcutEditor() {
  const [recording, setRecording] = createSignal<Action | null>(null);
  return (
    <div class="shortcut-editor">
      <For each={ACTION_GROUPS}>
        {(group) => (
          <>
            <div class="set-title">{group}</div>
            <For each={ACTIONS.filter((a) => a.group === group)}>
              {(a) => (
                <div class="set-row sc-row" data-set={"shortcut:" + a.id}>
                  <span class="sc-label">{a.label}</span>
                  <Show when={stagedOverridden(a.id)}>
                    <button class="icon-btn sc-reset" title={"Back to " + shown(a.chord)} onClick={() => setStagedChord(a.id, null)}>
                      ↺
                    </button>
                  </Show>
                  <button
                    class="sc-combo"
                    classList={{ clash: clashes(a.id).length > 0 }}
                    title={clashes(a.id).length > 0 ? "Another action answers to this combination too" : "Click to rebind"}
                    onClick={() => setRecording(a)}
                  >
                    {shown(stagedShortcutFor(a.id))}
                  </button>
                </div>
              )}
            </For>
          </>
        )}
      </For>
      <button class="ghost-btn sc-restore-all" disabled={Object.keys(stagedOverrides().get()).length === 0} onClick={() => clearStagedOverrides()}>
        Restore every default
      </button>
      <Show when={recording()} keyed>
        {(a) => (
          <RecordingDialog
            def={a}
            onAssign={(c) => {
              setStagedChord(a.id, c);
              setRecording(null);
            }}
            onClose={() => setRecording(null)}
          />
        )}
      </Show>
    </div>
  );
}

function RecordingDialog(p: { def: Action; onAssign: (c: Chord | null) => void; onClose: () => void }) {
  const click = !!p.def.mouse;
  const [chord, setChord] = createSignal<Chord | null>(null);
  const [message, setMessage] = createSignal("");
  useEscape(() => p.onClose());
  onMount(() => {
    if (click) return;
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      const r = recordKey(e);
      if (r.chord) setChord(r.chord);
      setMessage(r.message);
    };
    window.addEventListener("keydown", key, true);
    onCleanup(() => window.removeEventListener("keydown", key, true));
  });
  const others = () => {
    const c = chord();
    if (!c) return [];
    const text = chordText(c);
    return ACTIONS.filter((a) => a.id !== p.def.id && stagedShortcutFor(a.id) === text);
  };
  return (
    <div class="modal-backdrop" role="dialog" aria-label={p.def.label}>
      <div class="settings-dialog shortcut-dialog">
        <div class="settings-head">
          <span>{p.def.label}</span>
          <button class="icon-btn" title="Close" onClick={() => p.onClose()}>
            ✕
          </button>
        </div>
        <div class="settings-body">
          <p>
            {click
              ? "Hold the modifiers and click the box below. A click held with none of them is what picks a single row, so it cannot be bound here."
              : "Press the combination to bind. Escape closes this window without changing anything: it is what closes every dialog, so it is the one key an action cannot answer to."}
          </p>
          <div
            class="shortcut-capture"
            classList={{ clickable: click, armed: chord() !== null }}
            onClick={(e) => {
              if (!click) return;
              const r = recordClick(e);
              if (r.chord) setChord(r.chord);
              setMessage(r.message);
            }}
          >
            {chord() ? chordText(chord()!, true) : message() || (click ? "Click here, modifiers held…" : "Waiting for a key…")}
          </div>
          <Show when={others().length > 0} fallback={<p>{"Currently " + shown(stagedShortcutFor(p.def.id)) + "."}</p>}>
            <p class="shortcut-clash">
              Already used by{" "}
              <For each={others()}>
                {(a, i) => (
                  <>
                    {i() > 0 ? ", " : ""}
                    <b>{a.label}</b>
                  </>
                )}
              </For>
              . Both would answer to it until you change the other one.
            </p>
          </Show>
        </div>
        <div class="settings-foot">
          <button class="ghost-btn" onClick={() => p.onAssign(null)}>
            Restore default
          </button>
          <button class="ghost-btn" onClick={() => p.onClose()}>
            Cancel
          </button>
          <button class="ok-btn sc-assign" disabled={chord() === null} onClick={() => p.onAssign(chord())}>
            Assign
          </button>
        </div>
      </div>
    </div>
  );
}

// "Close Quarvel": which of the server's workspaces go with the window.
import { For, Show, createSignal } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { quitButton, quitIntro, quitWarning, type QuitRow } from "./quitTexts";
import type { QuitAnswer } from "./quitFlow";
import { useEscape } from "../kit/useEscape";

export function QuitDialog(props: { rows: QuitRow[]; place: string; onAnswer: (a: QuitAnswer | null) => void }) {
  const [ticked, setTicked] = createSignal<ReadonlySet<number>>(new Set());
  const [stop, setStop] = createSignal(false);
  const toggle = (id: number, on: boolean) =>
    setTicked((s) => {
      const n = new Set(s);
      if (on) n.add(id);
      else n.delete(id);
      return n;
    });
  useEscape(() => props.onAnswer(null));
  return (
    <DialogFrame
      title="Close Quarvel"
      onClose={() => props.onAnswer(null)}
      foot={
        <>
          <button class="ghost-btn" onClick={() => props.onAnswer(null)}>
            Cancel
          </button>
          <button
            class="ok-btn"
            classList={{ danger: stop() || ticked().size > 0 }}
            onClick={() => props.onAnswer({ ticked: stop() ? [] : [...ticked()], stopServer: stop() })}
          >
            {quitButton(props.rows, ticked(), stop())}
          </button>
        </>
      }
    >
      <p>{quitIntro(props.rows, props.place)}</p>
      <Show when={props.rows.length > 0}>
        <div class="quit-rows">
          <For each={props.rows}>
            {(r) => (
              <label class="quit-row">
                <input type="checkbox" disabled={stop()} checked={stop() || ticked().has(r.id)} onChange={(e) => toggle(r.id, e.currentTarget.checked)} />
                <span class="quit-name">{r.name}</span>
                <Show when={!r.openHere}>
                  <span class="tag" title="Running on the server with no tab of this window on it">
                    headless
                  </span>
                </Show>
                <span class="hint">{r.summary}</span>
                <span class="hint">{r.capturing ? "Capturing…" : "Idle"}</span>
              </label>
            )}
          </For>
        </div>
      </Show>
      <label class="quit-stop-server">
        <input type="checkbox" checked={stop()} onChange={(e) => setStop(e.currentTarget.checked)} /> Stop the server as well
      </label>
      <Show when={quitWarning(props.rows, ticked(), stop())}>
        <p class="hint-warn">{quitWarning(props.rows, ticked(), stop())}</p>
      </Show>
    </DialogFrame>
  );
}

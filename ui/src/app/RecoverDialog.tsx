// "Recover autosaved workspaces": autosaves of the previous run that were never saved to a file.
import { For } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { useEscape } from "../kit/useEscape";
import { autosaveSize, recoverIntro, type Recovered } from "../shell/recoverTexts";

export function RecoverDialog(props: { rows: Recovered[]; onOpen: (rows: Recovered[]) => void; onDiscard: () => void; onDone: () => void }) {
  useEscape(() => props.onDone());
  return (
    <DialogFrame
      title="Recover autosaved workspaces"
      dialogClass="restore-dialog"
      onClose={() => props.onDone()}
      foot={
        <>
          <button
            class="ghost-btn danger"
            title="Delete these autosaves for good"
            onClick={() => {
              props.onDiscard();
              props.onDone();
            }}
          >
            Discard
          </button>
          <button class="ghost-btn" onClick={() => props.onDone()}>
            Later
          </button>
          <button
            class="ok-btn"
            onClick={() => {
              props.onOpen(props.rows);
              props.onDone();
            }}
          >
            {props.rows.length === 1 ? "Open it" : "Open all"}
          </button>
        </>
      }
    >
      <p>{recoverIntro(props.rows.length)}</p>
      <For each={props.rows}>
        {(r) => (
          <div class="restore-item">
            <span class="restore-name">{r.device_name}</span>
            <span class="hint">{`${r.saved_at} · ${autosaveSize(r.bytes)}`}</span>
          </div>
        )}
      </For>
    </DialogFrame>
  );
}

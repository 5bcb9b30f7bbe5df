// "The server stopped": the open workspaces a stopped server took with it, each with its autosave when
// the server found one.
import { For, Show, createMemo } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { useEscape } from "../kit/useEscape";
import { autosaveOf, stoppedIntro, stoppedLine, type StoppedTab } from "../shell/stoppedTexts";
import { recoverKey, type Recovered } from "../shell/recoverTexts";

export function ServerStoppedDialog(props: { tabs: StoppedTab[]; recovered: Recovered[]; onOpen: (r: Recovered) => void; onClose: () => void }) {
  useEscape(() => props.onClose());
  return (
    <DialogFrame
      title="The server stopped"
      dialogClass="restore-dialog server-stopped"
      onClose={() => props.onClose()}
      foot={
        <button class="ok-btn" onClick={() => props.onClose()}>
          OK
        </button>
      }
    >
      <p>{stoppedIntro(props.tabs.length)}</p>
      <For each={props.tabs}>
        {(t) => {
          // The same autosave keeps its button while the server tells its state again: a press and its
          // release must land on one element.
          const autosave = createMemo(() => autosaveOf(t.held, props.recovered), null, { equals: (a, b) => (a && recoverKey(a)) === (b && recoverKey(b)) });
          return (
            <div class="restore-item stopped-item">
              <span class="stopped-line">{stoppedLine(t)}</span>
              <Show when={autosave()}>
                {(r) => (
                  <span class="stopped-autosave">
                    <span class="hint">{`Autosaved ${r().saved_at}`}</span>
                    <button class="ghost-btn" onClick={() => props.onOpen(r())}>
                      Open the autosave
                    </button>
                  </span>
                )}
              </Show>
            </div>
          );
        }}
      </For>
    </DialogFrame>
  );
}

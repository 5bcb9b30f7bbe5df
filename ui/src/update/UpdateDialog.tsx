// The update dialog: what changed, what will happen, and the download and
// install steps.
import { For, Show, onCleanup } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { useEscape } from "../kit/useEscape";
import type { AvailableUpdate, InstallKind } from "./manifest";
import { createUpdateFlow, type UpdaterHost } from "./flow";
import { canInstall, changeGroups, installLabel, planText, progressPercent, progressText, warningText } from "./texts";

export function UpdateDialog(props: {
  update: AvailableUpdate;
  install: InstallKind;
  pageVersion: string;
  host: UpdaterHost | null;
  onOpenDownloadPage: () => void;
  onClose: () => void;
}) {
  const u = props.update;
  const k = props.install;
  const flow = props.host && canInstall(u, k) ? createUpdateFlow(u, props.host) : null;
  onCleanup(() => flow?.dispose());
  const busy = () => flow?.busy() ?? false;
  const state = () => flow?.state() ?? "idle";
  const close = () => {
    if (!busy()) props.onClose();
  };
  useEscape(close);
  const groups = changeGroups(u.changes);
  const warning = warningText(u, k);
  const plan = planText(u, k);

  return (
    <DialogFrame
      title={`Quarvel ${u.version}`}
      dialogClass="upd-dialog"
      foot={
        <>
          <Show
            when={flow}
            fallback={
              <button class="ok-btn" onClick={() => props.onOpenDownloadPage()}>
                Open the download page
              </button>
            }
          >
            {(f) => (
              <>
                <Show when={state() === "idle"}>
                  <button class="ok-btn" onClick={() => void f().download()}>
                    Download
                  </button>
                </Show>
                <Show when={state() === "failed"}>
                  <button class="ok-btn" onClick={() => void f().download()}>
                    Try again
                  </button>
                </Show>
                <Show when={state() === "ready"}>
                  <button class="ok-btn" onClick={() => void f().install()}>
                    {installLabel(k)}
                  </button>
                </Show>
              </>
            )}
          </Show>
          <button class="ghost-btn" disabled={busy()} onClick={close}>
            Close
          </button>
        </>
      }
    >
      <p>You have {props.pageVersion}.</p>
      <Show when={groups.length > 0} fallback={<p class="upd-notes">{u.notes}</p>}>
        <For each={groups}>
          {(g) => (
            <div class="upd-group">
              <span class={`upd-tag upd-tag-${g.tag}`}>{g.label}</span>
              <ul>
                <For each={g.texts}>{(t) => <li>{t}</li>}</For>
              </ul>
            </div>
          )}
        </For>
      </Show>
      <Show when={warning}>{(w) => <p class="upd-warning">{w()}</p>}</Show>
      <Show when={plan}>{(p) => <p class="upd-plan">{p()}</p>}</Show>
      <Show when={flow && (state() === "downloading" || state() === "ready")}>
        <div class="upd-progress">
          <div class="upd-bar" style={{ width: `${progressPercent(flow!.received(), flow!.total())}%` }} />
        </div>
        <p class="upd-progress-text">{progressText(state(), flow!.received(), flow!.total())}</p>
      </Show>
      <Show when={flow?.error()}>{(e) => <p class="upd-warning upd-error">{e()}</p>}</Show>
    </DialogFrame>
  );
}

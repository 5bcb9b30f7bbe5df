// "Restore workspaces": the server already runs workspaces when the page starts; in its
// headless mode, "Open headless workspace" lists those no client is attached to.
import { For, Show, createSignal, onCleanup } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { restoreIntro, restoreOkLabel, restoreRowState, restoreWarning, type RestoreMode } from "./restoreTexts";
import { isDemoDevice } from "../shell/deviceLabels";
import { workspaceSummary, type WorkspaceRow } from "./workspaceRows";
import { useEscape } from "../kit/useEscape";

export function RestoreDialog(props: {
  rows: WorkspaceRow[];
  mode?: RestoreMode;
  /** Serials the device list marks as booting. */
  booting?: () => ReadonlySet<string>;
  onOpen: (rows: WorkspaceRow[]) => void;
  onCloseOnServer: (id: number) => void;
  onDone: () => void;
  /** Asks the server again; the dialog polls it every 15 s while open. */
  refresh?: () => Promise<WorkspaceRow[]>;
}) {
  const mode = props.mode ?? "restore";
  const [list, setList] = createSignal(props.rows);
  if (props.refresh) {
    const timer = setInterval(() => {
      void props.refresh!().then((next) => {
        if (next.length === 0 && mode === "restore") return props.onDone();
        const ids = (l: WorkspaceRow[]) => [...new Set(l.map((r) => r.id))].sort().join(",");
        if (ids(next) !== ids(list())) setList(next);
      });
    }, 15000);
    onCleanup(() => clearInterval(timer));
  }
  const [selected, setSelected] = createSignal<ReadonlySet<number>>(new Set(props.rows.map((r) => r.id)));
  const [armed, setArmed] = createSignal<number | null>(null);
  const [closed, setClosed] = createSignal<ReadonlySet<number>>(new Set());
  const rows = () => list().filter((r) => !closed().has(r.id));
  const chosen = () => rows().filter((r) => selected().has(r.id));
  const armedRow = () => rows().find((r) => r.id === armed()) ?? null;
  const pressClose = (r: WorkspaceRow) => {
    if (armed() !== r.id) return setArmed(r.id);
    props.onCloseOnServer(r.id);
    setArmed(null);
    setClosed((s) => new Set([...s, r.id]));
    if (rows().length === 0 && mode === "restore") props.onDone();
  };
  useEscape(() => (armed() !== null ? setArmed(null) : props.onDone()));
  return (
    <DialogFrame
      title={mode === "headless" ? "Open headless workspace" : "Restore workspaces"}
      dialogClass="restore-dialog"
      onClose={() => props.onDone()}
      foot={
        <>
          <button class="ghost-btn" onClick={() => props.onDone()}>
            {mode === "headless" ? "Close" : "Later"}
          </button>
          <Show when={rows().length > 0}>
            <button
              class="ok-btn"
              disabled={chosen().length === 0}
              onClick={() => {
                props.onOpen(chosen());
                props.onDone();
              }}
            >
              {restoreOkLabel(rows().length, chosen().length)}
            </button>
          </Show>
        </>
      }
    >
      <p>{restoreIntro(rows().length, mode)}</p>
      <div class="restore-rows">
        <For each={rows()}>
          {(r) => (
            <div class="restore-item" classList={{ armed: armed() === r.id }}>
              <input
                type="checkbox"
                checked={selected().has(r.id)}
                onChange={(e) => {
                  const on = e.currentTarget.checked;
                  setSelected((s) => {
                    const n = new Set(s);
                    if (on) n.add(r.id);
                    else n.delete(r.id);
                    return n;
                  });
                  setArmed(null);
                }}
              />
              <span class="restore-name">{r.name}</span>
              <Show when={r.clients > 0}>
                <span class="tag" title="Another client (detached window, CLI, MCP) is attached: reopening joins it, both see the same workspace">
                  in use
                </span>
              </Show>
              <span class="hint">{workspaceSummary(r)}</span>
              <span class="restore-state">
                <span
                  class="chip-dot"
                  classList={{ demo: isDemoDevice(r.device) }}
                  style={{ "--c": `var(${restoreRowState(r, props.booting?.() ?? new Set()).color})` }}
                />
                {restoreRowState(r, props.booting?.() ?? new Set()).text}
              </span>
              <button
                class="icon-btn"
                title={
                  armed() === r.id ? "Click again to close it on the server (this cannot be undone)" : "Close this workspace on the server (its data is lost)"
                }
                onClick={() => pressClose(r)}
              >
                {armed() === r.id ? "Close?" : "×"}
              </button>
            </div>
          )}
        </For>
      </div>
      <Show when={restoreWarning(rows(), armedRow())}>
        <p class="hint-warn">{restoreWarning(rows(), armedRow())}</p>
      </Show>
    </DialogFrame>
  );
}

// The script manager: the library merged with the online list, the focused
// script's details beside it, and the operations the server runs on the library.
import { For, Show, createEffect, createSignal, on, onMount } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { openPathWithSystem } from "../host";
import { isRemote, remoteLabel, serverTarget } from "../link/target";
import { useEscape } from "../kit/useEscape";
import { CAPABILITIES } from "./installed";
import {
  STATES,
  STATE_FILTERS,
  capsLabel,
  emptyText,
  filterRows,
  footSets,
  libraryStatus,
  shownVersion,
  versionTitle,
  clickSelection,
  type StateFilter,
} from "./catalogue";
import { ManagerModel } from "./managerModel";
import type { ManagerDeps } from "./managerTypes";
import { ManagerSheet } from "./ManagerSheet";
import { ManagerDetails } from "./ManagerDetails";
import "./scripts.css";

export function ScriptManager(props: { deps: ManagerDeps; libraryDir: () => string; filter: StateFilter; onClose: () => void }) {
  const m = new ManagerModel(props.deps);
  const remote = isRemote(serverTarget());
  const [capsOpen, setCapsOpen] = createSignal(false);
  let searchBox: HTMLInputElement | undefined;
  let filePicker: HTMLInputElement | undefined;

  onMount(() => {
    m.open(props.filter);
    searchBox?.focus();
  });
  useEscape(() => (m.importMenu[0]() ? m.importMenu[1](false) : capsOpen() ? setCapsOpen(false) : props.onClose()));

  const shown = () => filterRows(m.rows(), m.stateFilter[0](), m.ticked[0](), m.search[0]());
  const foot = () => footSets(m.selectedRows());
  const running = () => m.busy[0]() !== null;
  const focusedRow = () => m.row(m.focused[0]());
  // A row selected before the server listed it gets its details once it is there.
  createEffect(on(focusedRow, (r, before) => r && !before && !m.details[0]() && m.focus(r.key)));

  const clickRow = (key: string, e: MouseEvent) => {
    const sel = clickSelection(
      m.selection[0](),
      key,
      shown().map((r) => r.key),
      { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey },
    );
    m.selection[1](sel);
    m.focus(key);
  };

  const status = () => m.busy[0]() ?? m.error[0]() ?? m.message[0]() ?? libraryStatus(m.rows(), props.deps.scriptSync(), props.deps.onlineError());

  const drop = (e: DragEvent) => {
    e.preventDefault();
    m.dropping[1](false);
    const files = [...(e.dataTransfer?.files ?? [])];
    if (files.length > 0) void m.importFiles(files);
  };

  return (
    <div
      class="smgr-drop"
      classList={{ dropping: m.dropping[0]() }}
      onDragOver={(e) => {
        e.preventDefault();
        m.dropping[1](true);
      }}
      onDragLeave={() => m.dropping[1](false)}
      onDrop={drop}
    >
      <DialogFrame
        title="Script manager"
        onClose={props.onClose}
        dialogClass={"smgr-dialog" + (m.dropping[0]() ? " dropping" : "")}
        foot={
          <>
            <span class="smgr-status" classList={{ error: !m.busy[0]() && m.error[0]() !== null }}>
              {status()}
            </span>
            <Show when={foot().install.length > 0}>
              <button class="ok-btn" disabled={running()} onClick={() => void m.install(foot().install, false)}>
                {`Install (${foot().install.length})`}
              </button>
            </Show>
            <Show when={foot().update.length > 0}>
              <button class="ok-btn" disabled={running()} onClick={() => void m.install(foot().update, true)}>
                {`Update (${foot().update.length})`}
              </button>
            </Show>
            <Show when={foot().edit}>
              <button class="ghost-btn" disabled={running()} onClick={() => void m.openInEditor(foot().edit!.fileName!)}>
                Edit
              </button>
            </Show>
            <Show when={foot().remove.length > 0}>
              <button class="ghost-btn danger" disabled={running()} onClick={() => m.askDelete(foot().remove)}>
                {`Delete (${foot().remove.length})`}
              </button>
            </Show>
          </>
        }
      >
        <div class="smgr-tools">
          <input ref={searchBox} class="smgr-search" placeholder="Search scripts…" value={m.search[0]()} onInput={(e) => m.search[1](e.currentTarget.value)} />
          <select class="smgr-filter" value={m.stateFilter[0]()} onChange={(e) => m.stateFilter[1](e.currentTarget.value as StateFilter)}>
            <For each={STATE_FILTERS}>
              {(f) => (
                <option value={f.key} selected={m.stateFilter[0]() === f.key}>
                  {f.label}
                </option>
              )}
            </For>
          </select>
          <div class="smgr-caps-combo">
            <button class="ghost-btn smgr-caps" title="Keep the scripts providing every ticked capability" onClick={() => setCapsOpen(!capsOpen())}>
              {capsLabel(m.ticked[0]()) + " ▾"}
            </button>
            <Show when={capsOpen()}>
              <div class="cog-menu smgr-caps-menu">
                <For each={CAPABILITIES}>
                  {(c) => (
                    <label class="field check">
                      <input
                        type="checkbox"
                        checked={m.ticked[0]().includes(c.key)}
                        onChange={(e) => m.ticked[1]((t) => (e.currentTarget.checked ? [...t, c.key] : t.filter((k) => k !== c.key)))}
                      />
                      <span>{c.label}</span>
                    </label>
                  )}
                </For>
                <button class="ghost-btn" disabled={m.ticked[0]().length === 0} onClick={() => m.ticked[1]([])}>
                  Any capability
                </button>
              </div>
            </Show>
          </div>
          <span class="protoadd-fill" />
          <button
            class="ghost-btn"
            title="Download everything new and update everything stale, in one go"
            disabled={props.deps.scriptSync().status === "started"}
            onClick={() => m.syncAll()}
          >
            ↻ Sync all
          </button>
          <div class="smgr-import">
            <button class="ghost-btn" onClick={() => m.importMenu[1](!m.importMenu[0]())}>
              Import ▾
            </button>
            <Show when={m.importMenu[0]()}>
              <div class="cog-menu smgr-import-menu">
                <button
                  class="wf-menu-item"
                  onClick={() => {
                    m.importMenu[1](false);
                    filePicker?.click();
                  }}
                >
                  From file…
                </button>
                <button
                  class="wf-menu-item"
                  onClick={() => {
                    m.importMenu[1](false);
                    m.askImportUrl();
                  }}
                >
                  From URL…
                </button>
              </div>
            </Show>
            <input
              ref={filePicker}
              type="file"
              accept=".js"
              multiple
              hidden
              class="smgr-file-picker"
              onChange={(e) => {
                const files = [...(e.currentTarget.files ?? [])];
                e.currentTarget.value = "";
                if (files.length > 0) void m.importFiles(files);
              }}
            />
          </div>
          <button class="ghost-btn" onClick={() => m.sheet[1]({ kind: "new" })}>
            New…
          </button>
          <button
            class="ghost-btn"
            disabled={!props.libraryDir() || remote}
            title={props.libraryDir() || "the server has not reported the library path"}
            onClick={() => void openPathWithSystem(props.libraryDir())}
          >
            {remoteLabel(serverTarget(), "Open local script folder")}
          </button>
        </div>
        <div class="smgr-body">
          <div class="smgr-list">
            <Show
              when={shown().length > 0}
              fallback={<p class="hint smgr-empty">{emptyText(m.rows().length, props.deps.scriptSync().status === "started")}</p>}
            >
              <For each={shown()}>
                {(r) => (
                  <button
                    class="smgr-row"
                    classList={{ selected: m.selection[0]().includes(r.key), focused: m.focused[0]() === r.key }}
                    data-key={r.key}
                    onClick={(e) => clickRow(r.key, e)}
                    onDblClick={() => r.fileName && void m.openInEditor(r.fileName)}
                  >
                    <span class={"smgr-glyph " + r.state} title={STATES[r.state].label}>
                      {STATES[r.state].glyph}
                    </span>
                    <span class="smgr-name">{r.name}</span>
                    <span class="smgr-version hint" title={versionTitle(r)}>
                      {shownVersion(r)}
                    </span>
                    <span class="smgr-author hint">
                      <Show when={r.fileAccess}>
                        <span class="smgr-access-mark" title="Has direct file system access">
                          🔓{" "}
                        </span>
                      </Show>
                      {r.author}
                    </span>
                  </button>
                )}
              </For>
            </Show>
          </div>
          <ManagerDetails m={m} row={focusedRow} running={running} />
        </div>
        <Show when={m.sheet[0]()}>
          {(s) => (
            <ManagerSheet
              sheet={s()}
              onCancel={() => m.sheet[1](null)}
              onConfirm={(v) => m.confirmSheet(v)}
              onCreate={(n) => {
                m.sheet[1](null);
                void m.create(n);
              }}
            />
          )}
        </Show>
      </DialogFrame>
    </div>
  );
}

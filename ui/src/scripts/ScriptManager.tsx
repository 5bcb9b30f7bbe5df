// The script manager: the library merged with the online list, each script's
// details, and the operations the server runs on the library.
import { For, Show, createEffect, createSignal, on, onMount } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { openExternalUrl, openPathWithSystem, revealPath } from "../host";
import { isRemote, remoteLabel, serverTarget } from "../server/target";
import { useEscape } from "../shell/useEscape";
import { CAPABILITIES, capTitle } from "./installed";
import { STATES, STATE_FILTERS, capsLabel, emptyText, filterRows, footSets, libraryStatus, shownVersion, versionTitle, clickSelection, type StateFilter } from "./catalogue";
import { ManagerModel, type ManagerDeps } from "./managerModel";
import { ManagerSheet } from "./ManagerSheet";
import "./scripts.css";

export function ScriptManager(props: { deps: ManagerDeps; libraryDir: () => string; filter: StateFilter; onClose: () => void }) {
  const m = new ManagerModel(props.deps);
  const remote = isRemote(serverTarget());
  const host = serverTarget().host;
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
    const sel = clickSelection(m.selection[0](), key, shown().map((r) => r.key), { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey });
    m.selection[1](sel);
    m.focus(key);
  };

  const status = () =>
    m.busy[0]() ?? m.error[0]() ?? m.message[0]() ?? libraryStatus(m.rows(), props.deps.scriptSync(), props.deps.onlineError());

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
            <For each={STATE_FILTERS}>{(f) => <option value={f.key} selected={m.stateFilter[0]() === f.key}>{f.label}</option>}</For>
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
            <Show when={shown().length > 0} fallback={<p class="hint smgr-empty">{emptyText(m.rows().length, props.deps.scriptSync().status === "started")}</p>}>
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
          <div class="smgr-detail">
            <Show when={focusedRow()} fallback={<p class="hint">Select a script to see what it does…</p>}>
              {(r) => (
                <>
                  <h3>{r().name}</h3>
                  <p class="hint">
                    {(r().fileName ? "Version " + (r().version || "unknown") : "Not installed") + (r().author ? ", by " + r().author : "")}
                  </p>
                  <Show when={r().fileName && r().onlineVersion}>
                    <p class="smgr-update">{"⬆ " + r().onlineVersion + " available online"}</p>
                  </Show>
                  <Show when={r().state === "modified"}>
                    <p class="hint-warn">✎ Edited since it was downloaded: an update would replace your version.</p>
                  </Show>
                  <Show when={m.loading[0]()}>
                    <p class="protoadd-desc">{r().description}</p>
                    <p class="hint">Reading the script…</p>
                  </Show>
                  <Show when={m.detailsError[0]()}>
                    <p class="protoadd-error">{m.detailsError[0]()}</p>
                  </Show>
                  <Show when={m.details[0]()}>
                    {(d) => (
                      <>
                        <p class="protoadd-desc">{d().description}</p>
                        <div class="protoadd-caps">
                          <For each={CAPABILITIES}>
                            {(c) => (
                              <span class="protoadd-cap" classList={{ on: d().caps[c.key] }} title={capTitle(c.entry, d().caps[c.key])}>
                                {c.label}
                              </span>
                            )}
                          </For>
                        </div>
                        <Show when={r().fileName}>
                          <label class="field check smgr-access">
                            <input
                              type="checkbox"
                              checked={r().fileAccess}
                              disabled={m.changingAccess[0]()}
                              onChange={(e) => {
                                const want = e.currentTarget.checked;
                                e.currentTarget.checked = r().fileAccess;
                                m.askFileAccess(r(), want);
                              }}
                            />
                            <span>Enable direct file system access for this script</span>
                          </label>
                          <p class="hint smgr-access-warn">
                            The script may then open any file on this computer, not only the ones chosen in its own configuration. Leave it off unless the script asks
                            for it.
                          </p>
                        </Show>
                        <Show when={d().releaseNotes || r().releaseNotes}>
                          <button class="ghost-btn smgr-notes-toggle" onClick={() => m.notesOpen[1](!m.notesOpen[0]())}>
                            {(m.notesOpen[0]() ? "▾" : "▸") + " Release notes"}
                          </button>
                          <Show when={m.notesOpen[0]()}>
                            <pre class="smgr-notes">{d().releaseNotes || r().releaseNotes}</pre>
                          </Show>
                        </Show>
                        <Show when={m.usage[0]().find((u) => u.fileName === r().fileName && u.instances > 0)}>
                          {(u) => <p class="hint">{`Used by ${u().instances} instance(s) in ${u().workspaces} open workspace(s).`}</p>}
                        </Show>
                        <Show when={d().path}>
                          <p class="hint mono-path" title={d().path}>
                            {d().path}
                          </p>
                        </Show>
                        <div class="smgr-actions">
                          <button
                            class="ghost-btn"
                            disabled={!d().helpUrl}
                            title={d().helpUrl || "This script declares no HELP_URL"}
                            onClick={() => void openExternalUrl(d().helpUrl)}
                          >
                            Online help
                          </button>
                          <Show when={r().fileName}>
                            <button class="ghost-btn" disabled={running()} onClick={() => m.askCopy(r())}>
                              Edit a copy…
                            </button>
                            <button class="ghost-btn" disabled={running()} onClick={() => m.askRename(r())}>
                              Rename…
                            </button>
                            <button class="ghost-btn" disabled={!d().path || remote} onClick={() => void revealPath(d().path)}>
                              {remote ? `Show in folder (on ${host})` : "Show in folder"}
                            </button>
                          </Show>
                        </div>
                      </>
                    )}
                  </Show>
                </>
              )}
            </Show>
          </div>
        </div>
        <Show when={m.sheet[0]()}>{(s) => <ManagerSheet sheet={s()} onCancel={() => m.sheet[1](null)} onConfirm={(v) => m.confirmSheet(v)} onCreate={(n) => {
          m.sheet[1](null);
          void m.create(n);
        }} />}</Show>
      </DialogFrame>
    </div>
  );
}

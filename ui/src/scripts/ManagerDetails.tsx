// The script manager's details pane: what the focused script is and does, its file access,
// release notes and usage, and the operations on it.
import { For, Show } from "solid-js";
import { openExternalUrl, revealPath } from "../host";
import { isRemote, serverTarget } from "../link/target";
import { CAPABILITIES, capTitle } from "./installed";
import type { CatalogueRow } from "./catalogue";
import type { ManagerModel } from "./managerModel";

export function ManagerDetails(props: { m: ManagerModel; row: () => CatalogueRow | null; running: () => boolean }) {
  const m = props.m;
  const remote = isRemote(serverTarget());
  const host = serverTarget().host;
  const focusedRow = props.row;
  const running = props.running;
  return (
    <div class="smgr-detail">
      <Show when={focusedRow()} fallback={<p class="hint">Select a script to see what it does…</p>}>
        {(r) => (
          <>
            <h3>{r().name}</h3>
            <p class="hint">{(r().fileName ? "Version " + (r().version || "unknown") : "Not installed") + (r().author ? ", by " + r().author : "")}</p>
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
                        <span class="protoadd-cap" classList={{ on: d().capabilities[c.key] }} title={capTitle(c.entry, d().capabilities[c.key])}>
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
                  <Show when={d().release_notes || r().releaseNotes}>
                    <button class="ghost-btn smgr-notes-toggle" onClick={() => m.notesOpen[1](!m.notesOpen[0]())}>
                      {(m.notesOpen[0]() ? "▾" : "▸") + " Release notes"}
                    </button>
                    <Show when={m.notesOpen[0]()}>
                      <pre class="smgr-notes">{d().release_notes || r().releaseNotes}</pre>
                    </Show>
                  </Show>
                  <Show when={m.usage[0]().find((u) => u.file_name === r().fileName && u.instances > 0)}>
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
                      disabled={!d().help_url}
                      title={d().help_url || "This script declares no HELP_URL"}
                      onClick={() => void openExternalUrl(d().help_url)}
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
  );
}

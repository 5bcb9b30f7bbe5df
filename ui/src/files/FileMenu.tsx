// The tab bar's File menu: new, open, save, save as, duplicate, open recent, open headless.
import { For, Show, createSignal } from "solid-js";
import { usePopupDismiss } from "../kit/dismiss";
import { recentFiles } from "../settings/history";
import { recentParts } from "../home";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { canSave } from "./fileActions";

export function FileMenu(props: {
  current: WorkspaceView | null;
  lookingHeadless: boolean;
  onNew: () => void;
  onOpen: () => void;
  onSave: () => void;
  onSaveAs: () => void;
  onDuplicate: () => void;
  onOpenRecent: (path: string) => void;
  onOpenHeadless: () => void;
}) {
  const [open, setOpen] = createSignal(false);
  let wrap!: HTMLDivElement;
  return (
    <div class="head-menu-wrap ws-actions-wrap" ref={wrap}>
      <button class="head-btn" classList={{ active: open() }} title="File: new, open, save, duplicate" onClick={() => setOpen(!open())}>
        File <span class="head-arrow">▾</span>
      </button>
      <Show when={open()}>
        <Menu {...props} wrap={wrap} onDone={() => setOpen(false)} />
      </Show>
    </div>
  );
}

function Menu(props: Parameters<typeof FileMenu>[0] & { wrap: HTMLElement; onDone: () => void }) {
  let el!: HTMLDivElement;
  const [recentOpen, setRecentOpen] = createSignal(false);
  usePopupDismiss(props.onDone, () => [props.wrap, ...document.querySelectorAll(".combo-pop")]);
  const pick = (f: () => void) => () => {
    props.onDone();
    f();
  };
  const path = () => props.current?.conn.files.fileState().path ?? null;
  return (
    <div class="head-menu ws-actions-menu" ref={el}>
      <button class="head-menu-item" title="New" onClick={pick(props.onNew)}>
        <Icon d="M4 2h6l4 4v10H4z M10 2v4h4" /> New
      </button>
      <button class="head-menu-item" title="Open" onClick={pick(props.onOpen)}>
        <Icon d="M2 5h5l2 2h7v8H2z" /> Open…
      </button>
      <button
        class="head-menu-item"
        disabled={!canSave(props.current)}
        title={path() ? "Save to " + path() : "Save to a new file…"}
        onClick={pick(props.onSave)}
      >
        <Icon d="M3 3h10l2 2v10H3z M6 3v4h6V3 M6 15v-5h6v5" /> Save
      </button>
      <button class="head-menu-item" disabled={!props.current} title="Save as" onClick={pick(props.onSaveAs)}>
        <Icon d="M3 3h10l2 2v10H3z M6 3v4h6V3 M8 12h6 M11 9v6" /> Save as…
      </button>
      <button class="head-menu-item" disabled={!props.current} title="Open a copy of this workspace in a new tab" onClick={pick(props.onDuplicate)}>
        <Icon d="M6 6h9v9H6z M3 3h9v2 M3 3v9h2" /> Duplicate
      </button>
      <div class="head-menu-sub">
        <button
          class="head-menu-item"
          classList={{ active: recentOpen() }}
          disabled={recentFiles().length === 0}
          title={recentFiles().length === 0 ? "No workspace opened yet" : undefined}
          onClick={() => setRecentOpen(!recentOpen())}
        >
          <Icon d="M9 2a7 7 0 1 0 .01 0 M9 5v4l3 2" /> Open recent <span class="head-arrow">▸</span>
        </button>
        <Show when={recentOpen()}>
          <div class="head-menu recent-menu">
            <For each={recentFiles()}>
              {(p) => (
                <button class="head-menu-item recent-entry" title={p} onClick={pick(() => props.onOpenRecent(p))}>
                  <span class="recent-name">{recentParts(p).name}</span>
                  <span class="recent-path">{p}</span>
                </button>
              )}
            </For>
          </div>
        </Show>
      </div>
      <div class="menu-hr" />
      <button
        class="head-menu-item"
        disabled={props.lookingHeadless}
        title="Workspaces the Quarvel server runs with no client attached"
        onClick={pick(props.onOpenHeadless)}
      >
        <Icon d="M3 4h12v8H3z M6 15h6 M9 12v3" /> {props.lookingHeadless ? "Looking…" : "Open headless workspace"}
      </button>
    </div>
  );
}

function Icon(props: { d: string }) {
  return (
    <svg class="menu-icon" width="16" height="16" viewBox="0 0 18 18" fill="none" stroke="currentColor" stroke-width="1.4" aria-hidden="true">
      <path d={props.d} />
    </svg>
  );
}

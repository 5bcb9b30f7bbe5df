// The Scripts section: the editor and the library folder the server reads at start.
import { Show } from "solid-js";
import { Check, Hint, Text, Title } from "./controls";
import type { SectionContext } from "./context";
import { isRemote, remoteLabel } from "../link/target";
import { openPathWithSystem, pickFormPath } from "../host";

export const PINNED_HINT = "QUARVEL_SCRIPTS_DIR sets this folder for this run, so it cannot be changed here.";
export const RESTART_HINT = "The server reads this folder once when it starts, so OK asks to restart before it changes.";

export function ScriptsSection(p: { ctx: SectionContext }) {
  const s = p.ctx.s;
  const c = p.ctx.control;
  const remote = isRemote(p.ctx.target);
  const found = () => c.vscodePath() !== "";
  const shown = () => p.ctx.libraryTyped() ?? c.libraryDir();
  return (
    <>
      <Title>Script editor</Title>
      <Check
        id="scripts.vscode"
        label={"Use VS Code as the default script editor" + (found() ? ` (${c.vscodePath()})` : " (not found on this machine)")}
        checked={found() && s.useVscode.get()}
        disabled={!found()}
        onChange={s.useVscode.set}
      />
      <div class="set-row" data-set="scripts.editor">
        <Text
          label="Editor to use instead"
          value={s.scriptEditorPath.get()}
          placeholder="Leave empty to use the system default for .js"
          disabled={s.useVscode.get() && found()}
          onChange={s.scriptEditorPath.set}
        />
      </div>
      <Title>Library</Title>
      <div class="set-row" data-set="scripts.libraryDir">
        <Text
          label="Folder the scripts are read from"
          cls="set-library-dir"
          value={shown()}
          placeholder="Leave empty for the default folder"
          disabled={c.libraryPinned()}
          onInput={(t) => p.ctx.setLibraryTyped(t)}
        />
      </div>
      <div class="set-row set-buttons" data-set="scripts.libraryActions">
        <Show when={!remote}>
          <button
            class="ghost-btn"
            disabled={c.libraryPinned()}
            onClick={async () => {
              const dir = await pickFormPath("directory", null, shown());
              if (dir) p.ctx.setLibraryTyped(dir);
            }}
          >
            Browse…
          </button>
        </Show>
        <button class="ghost-btn" disabled={!c.libraryDir() || remote} onClick={() => void openPathWithSystem(c.libraryDir())}>
          {remoteLabel(p.ctx.target, "Open the current folder")}
        </button>
      </div>
      <Hint>{c.libraryPinned() ? PINNED_HINT : RESTART_HINT}</Hint>
      <Hint warn when={p.ctx.libraryError() !== ""}>
        <span class="set-library-error">{p.ctx.libraryError()}</span>
      </Hint>
    </>
  );
}

/** Whether OK has to change the library folder first. */
export function libraryChangePending(pinned: boolean, typed: string | null, serverDir: string): boolean {
  return !pinned && typed !== null && typed.trim() !== serverDir;
}

// The add-script dialog: pick a library script for a mode (decoder, pattern
// generator, signal builder), walk its form pages and add it, or change a
// running instance's configuration.
import { For, Show, createEffect, createMemo, createSignal, on, onMount } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { useEscape } from "../kit/useEscape";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { GuiForm } from "./GuiForm";
import { FormWalk, MODES, emptyListText, listedScripts, syncLine, type FormRequests, type ScriptMode } from "./addScript";
import { CAPABILITIES, capTitle, type LibraryScript } from "./installed";
import "./scripts.css";
import type { GuiValue } from "./guiFormModel";
import type { ScriptsShell } from "./scriptsContext";

export type AddScriptOptions = {
  mode: ScriptMode;
  /** A running instance to reconfigure (for the pattern generator, its id is not used). */
  instance?: { id: number; name: string; fileName: string };
  /** A script and values to start from, straight on its form. */
  preset?: { fileName: string; values: GuiValue[] };
  /** A script newly added, with the values sent. */
  onAdded?: (fileName: string, values: GuiValue[]) => void;
};

const DIALOG = "add-script";

export function openAddScript(shell: ScriptsShell, view: WorkspaceView, opts: AddScriptOptions): void {
  shell.dialogs.open(DIALOG, () => <AddScriptDialog shell={shell} view={view} opts={opts} onClose={() => shell.dialogs.close(DIALOG)} />);
}

/** The connection's requests for one mode. */
function requestsFor(view: WorkspaceView, mode: ScriptMode, instanceId: number | null): FormRequests {
  const c = view.conn;
  const log = (line: string) => console.info(line);
  const online = () => c.open;
  const id = instanceId ?? -1;
  const d = c.decoders;
  const g = c.generation;
  switch (mode) {
    case "decoder":
      return { online, log, gui: d.scriptGui, config: () => d.decoderConfig(id), add: d.addDecoder, update: (v) => d.updateDecoder(id, v) };
    case "pattern":
      return { online, log, gui: g.patternGui, config: () => g.patternConfig(), add: g.addPattern, update: (v) => g.updatePattern(v) };
    case "builder":
      return { online, log, gui: g.builderGui, config: () => g.builderConfig(id), add: g.addBuilder, update: (v) => g.updateBuilder(id, v) };
  }
}

export function AddScriptDialog(props: { shell: ScriptsShell; view: WorkspaceView; opts: AddScriptOptions; onClose: () => void }) {
  const { control } = props.shell;
  const mode = props.opts.mode;
  const texts = MODES[mode];
  const inst = props.opts.instance;
  const preset = props.opts.preset;
  const library = control.scripts;
  const [search, setSearch] = createSignal("");
  const [selected, setSelected] = createSignal<string | null>(null);
  const [walk, setWalk] = createSignal<FormWalk | null>(null);
  const [listError, setListError] = createSignal<string | null>(null);
  const [listBusy, setListBusy] = createSignal(false);
  let lastStep: (() => void) | null = null;
  let searchBox: HTMLInputElement | undefined;

  useEscape(() => props.onClose());
  const shown = createMemo(() => listedScripts(library(), mode, search()));
  const chosen = createMemo(() => library().find((s) => s.file_name === selected()) ?? null);
  const nameOf = (fileName: string) => inst?.name || library().find((s) => s.file_name === fileName)?.name || fileName;
  const title = () => (walk() ? `${nameOf(walk()!.fileName)} configuration` : texts.title);

  const newWalk = (fileName: string, editing: boolean, presetValues: GuiValue[] = []) =>
    new FormWalk(requestsFor(props.view, mode, inst?.id ?? null), fileName, editing, presetValues);

  /** Next on the list: page 0 of the chosen script with nothing entered; the form shows once it answers. */
  const openChosen = () => {
    const s = chosen();
    if (!s || listBusy()) return;
    const w = newWalk(s.file_name, false);
    setListBusy(true);
    setListError(null);
    lastStep = openChosen;
    void w.start().then((ok) => {
      setListBusy(false);
      if (ok) setWalk(w);
      else setListError(w.error[0]());
    });
  };

  onMount(() => {
    if (inst) {
      const w = newWalk(inst.fileName, true);
      setWalk(w);
      lastStep = () => void w.load();
      void w.load();
    } else if (preset) {
      const w = newWalk(preset.fileName, false, preset.values);
      setWalk(w);
      lastStep = () => void w.evaluate(0);
      void w.evaluate(0);
    } else searchBox?.focus();
  });

  const next = () => {
    const w = walk();
    if (!w || w.busy[0]()) return;
    if (!w.isLastPage()) {
      const p = w.page[0]() + 1;
      lastStep = () => void w.evaluate(p);
      void w.evaluate(p);
      return;
    }
    const finish = () =>
      void w.finish().then((values) => {
        if (!values) return;
        if (!w.editing) props.opts.onAdded?.(w.fileName, values);
        props.onClose();
      });
    lastStep = finish;
    finish();
  };

  const back = () => {
    const w = walk();
    if (!w) return;
    if (w.back()) return;
    if (inst || preset) props.onClose();
    else setWalk(null);
  };

  // A script granted direct file access while its error shows runs its last step again.
  const fileName = () => walk()?.fileName ?? selected();
  const access = () => library().find((s) => s.file_name === fileName())?.file_access ?? false;
  createEffect(
    on(access, (now, before) => {
      if (!now || before !== false || !lastStep) return;
      const w = walk();
      if (w ? w.waitingAfterError() : listError() !== null && !listBusy()) lastStep();
    }),
  );

  return (
    <DialogFrame title={title()} onClose={props.onClose} dialogClass="protoadd-dialog" foot={walk() ? <FormFoot /> : <ListFoot />}>
      <Show when={walk()} fallback={<ListView />}>
        {(w) => (
          <div class="protoadd-form">
            <GuiForm
              items={w().items[0]()}
              page={w().page[0]()}
              channels={props.view.conn.channels().map((c) => ({ ...c, name: props.view.rows.labelOf(c.index) }))}
              state={w().state[0]()}
              onChange={(s) => w().state[1](s)}
              detectBaud={mode === "decoder" ? (ch) => props.view.conn.decoders.detectBaud(ch) : undefined}
            />
            <Show when={w().nPages[0]() > 1}>
              <p class="hint protoadd-page">{`page ${w().page[0]() + 1}/${w().nPages[0]()}`}</p>
            </Show>
            <Show when={w().error[0]()}>
              <p class="protoadd-error">{w().error[0]()}</p>
            </Show>
          </div>
        )}
      </Show>
    </DialogFrame>
  );

  function ListView() {
    return (
      <div class="protoadd-list-view">
        <div class="protoadd-list">
          <input ref={searchBox} class="protoadd-search" placeholder={texts.search} value={search()} onInput={(e) => setSearch(e.currentTarget.value)} />
          <Show
            when={shown().length > 0}
            fallback={<p class="hint protoadd-empty">{emptyListText(library().length, control.scriptSync().status === "started", mode)}</p>}
          >
            <For each={shown()}>
              {(s) => (
                <button
                  class="protoadd-item"
                  classList={{ selected: selected() === s.file_name }}
                  onClick={() => setSelected(s.file_name)}
                  onDblClick={() => {
                    setSelected(s.file_name);
                    openChosen();
                  }}
                >
                  <span class="protoadd-name">{s.name}</span>
                  <span class="hint">{s.version || "-"}</span>
                </button>
              )}
            </For>
          </Show>
        </div>
        <div class="protoadd-detail">
          <Show when={chosen()} fallback={<p class="hint">{`Select a ${texts.noun} on the left…`}</p>}>
            {(s) => <Details script={s()} />}
          </Show>
        </div>
      </div>
    );
  }

  function ListFoot() {
    return (
      <>
        <span class="protoadd-status" classList={{ error: listError() !== null }}>
          {listError() ?? syncLine(control.scriptSync())}
        </span>
        <button
          class="ghost-btn"
          title="Check the online library for new and updated scripts"
          disabled={control.scriptSync().status === "started"}
          onClick={() => control.syncScripts()}
        >
          Refresh
        </button>
        <button class="ok-btn" disabled={!chosen() || listBusy()} onClick={openChosen}>
          {listBusy() ? "Running script…" : "Next"}
        </button>
      </>
    );
  }

  function FormFoot() {
    const w = () => walk()!;
    const cancels = () => !!inst || (!!preset && w().page[0]() === 0);
    return (
      <>
        <button class="ghost-btn protoadd-back" onClick={() => (cancels() ? props.onClose() : back())}>
          {cancels() ? "Cancel" : "‹ Back"}
        </button>
        <span class="protoadd-fill" />
        <button class="ok-btn protoadd-next" disabled={w().busy[0]()} onClick={next}>
          {w().busy[0]() ? "Validating…" : !w().isLastPage() ? "Next" : w().editing ? "Save" : "Add"}
        </button>
      </>
    );
  }
}

function Details(props: { script: LibraryScript }) {
  const s = () => props.script;
  return (
    <div class="protoadd-details">
      <h3>{s().name}</h3>
      <p class="hint">{"Version " + (s().version || "unknown") + (s().author ? ", by " + s().author : "")}</p>
      <p class="protoadd-desc">{s().description}</p>
      <div class="protoadd-caps">
        <For each={CAPABILITIES}>
          {(c) => (
            <span class="protoadd-cap" classList={{ on: s().capabilities[c.key] }} title={capTitle(c.entry, s().capabilities[c.key])}>
              {c.label}
            </span>
          )}
        </For>
      </div>
      <p class="hint mono-path">{s().file_name}</p>
    </div>
  );
}

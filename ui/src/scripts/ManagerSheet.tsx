// The script manager's sheets: a confirmation, a prompt for one value, and
// the new-script form. Escape, × and Cancel close them.
import { For, Show, createSignal, onMount } from "solid-js";
import { useEscape } from "../kit/useEscape";
import { CAPABILITIES, type CapKey, type Caps } from "./installed";
import type { NewScript, Sheet } from "./managerTypes";

export function ManagerSheet(props: { sheet: Sheet; onCancel: () => void; onConfirm: (value?: string) => void; onCreate: (s: NewScript) => void }) {
  useEscape(() => props.onCancel());
  const s = props.sheet;
  const title = s.kind === "new" ? "Create a new script" : s.title;
  return (
    <div class="smgr-sheet-backdrop">
      <div class="smgr-sheet" role="dialog" aria-label={title}>
        <div class="settings-head">
          <span>{title}</span>
          <button class="icon-btn" title="Close" onClick={() => props.onCancel()}>
            ✕
          </button>
        </div>
        <Show when={s.kind === "confirm" ? s : null}>{(c) => <ConfirmBody sheet={c()} onCancel={props.onCancel} onConfirm={() => props.onConfirm()} />}</Show>
        <Show when={s.kind === "prompt" ? s : null}>{(p) => <PromptBody sheet={p()} onCancel={props.onCancel} onConfirm={props.onConfirm} />}</Show>
        <Show when={s.kind === "new"}>
          <NewScriptBody onCancel={props.onCancel} onCreate={props.onCreate} />
        </Show>
      </div>
    </div>
  );
}

function ConfirmBody(props: { sheet: Extract<Sheet, { kind: "confirm" }>; onCancel: () => void; onConfirm: () => void }) {
  return (
    <>
      <div class="settings-body">
        <p class="smgr-sheet-text">{props.sheet.text}</p>
      </div>
      <div class="settings-foot">
        <button class="ghost-btn" onClick={() => props.onCancel()}>
          Cancel
        </button>
        <button class="ok-btn addws-create" classList={{ danger: props.sheet.danger }} onClick={() => props.onConfirm()}>
          {props.sheet.confirm}
        </button>
      </div>
    </>
  );
}

function PromptBody(props: { sheet: Extract<Sheet, { kind: "prompt" }>; onCancel: () => void; onConfirm: (v: string) => void }) {
  const [value, setValue] = createSignal(props.sheet.value);
  let field: HTMLInputElement | undefined;
  onMount(() => {
    field?.focus();
    field?.select();
  });
  const ok = () => value().trim() !== "";
  return (
    <>
      <div class="settings-body">
        <label class="field">
          <span class="field-label">{props.sheet.label}</span>
          <input
            ref={field}
            class="field-input smgr-prompt"
            value={value()}
            onInput={(e) => setValue(e.currentTarget.value)}
            onKeyDown={(e) => e.key === "Enter" && ok() && props.onConfirm(value())}
          />
        </label>
        <p class="hint">{props.sheet.hint}</p>
      </div>
      <div class="settings-foot">
        <button class="ghost-btn" onClick={() => props.onCancel()}>
          Cancel
        </button>
        <button class="ok-btn addws-create" disabled={!ok()} onClick={() => props.onConfirm(value())}>
          {props.sheet.confirm}
        </button>
      </div>
    </>
  );
}

const STUB_CAPS = CAPABILITIES.filter((c) => c.key !== "builder_object");

function NewScriptBody(props: { onCancel: () => void; onCreate: (s: NewScript) => void }) {
  const [f, setF] = createSignal({ file_name: "", name: "", author: "", author_url: "", description: "" });
  const [caps, setCaps] = createSignal<Caps>({ decode: true, demo: true, builder: false, trigger: false, pattern: false, builder_object: false });
  let fileField: HTMLInputElement | undefined;
  onMount(() => {
    fileField?.focus();
    fileField?.select();
  });
  const set = (k: keyof ReturnType<typeof f>) => (e: { currentTarget: { value: string } }) => setF({ ...f(), [k]: e.currentTarget.value });
  const tick = (k: CapKey, on: boolean) => setCaps({ ...caps(), [k]: on });
  return (
    <>
      <div class="settings-body smgr-new">
        <label class="field">
          <span class="field-label">File name</span>
          <input ref={fileField} class="field-input smgr-new-file" placeholder="my_protocol.js" value={f().file_name} onInput={set("file_name")} />
        </label>
        <label class="field">
          <span class="field-label">Protocol name</span>
          <input class="field-input" placeholder="My Protocol" value={f().name} onInput={set("name")} />
        </label>
        <label class="field">
          <span class="field-label">Author</span>
          <input class="field-input" value={f().author} onInput={set("author")} />
        </label>
        <label class="field">
          <span class="field-label">Author URL or e-mail</span>
          <input class="field-input" value={f().author_url} onInput={set("author_url")} />
        </label>
        <label class="field">
          <span class="field-label">Description</span>
          <textarea class="field-input" rows={4} spellcheck={false} value={f().description} onInput={set("description")} />
        </label>
        <p class="field-label">Generate a stub for</p>
        <For each={STUB_CAPS}>
          {(c) => (
            <label class="field check">
              <input type="checkbox" checked={caps()[c.key]} onChange={(e) => tick(c.key, e.currentTarget.checked)} />
              <span>{`${c.label} (${c.entry})`}</span>
            </label>
          )}
        </For>
        <p class="hint">The file is created in the library and opened in your editor.</p>
      </div>
      <div class="settings-foot">
        <button class="ghost-btn" onClick={() => props.onCancel()}>
          Cancel
        </button>
        <button
          class="ok-btn addws-create"
          disabled={f().file_name.trim() === ""}
          onClick={() => props.onCreate({ ...f(), capabilities: { ...caps(), builder_object: false } })}
        >
          Create
        </button>
      </div>
    </>
  );
}

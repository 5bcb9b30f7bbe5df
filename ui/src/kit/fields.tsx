// Form fields the dialogs and panels share: a labelled row, a number field
// that takes what the quantity parser reads, and a check box.
import { Show, createSignal, type JSX } from "solid-js";

export function Field(props: { label: string; hint?: string; children: JSX.Element }) {
  return (
    <label class="field">
      <span class="field-label">{props.label}</span>
      {props.children}
      <Show when={props.hint}>
        <span class="field-hint">{props.hint}</span>
      </Show>
    </label>
  );
}

/** A text field whose value counts only once `parse` reads it; what it cannot read is marked and not passed on. */
export function ParsedField<T>(props: { value: string; parse: (text: string) => T | null; onValue: (v: T) => void; title?: string }) {
  const [bad, setBad] = createSignal(false);
  return (
    <input
      class="field-input"
      classList={{ invalid: bad() }}
      value={props.value}
      title={props.title}
      onInput={(e) => {
        const v = props.parse(e.currentTarget.value);
        setBad(v === null);
        if (v !== null) props.onValue(v);
      }}
    />
  );
}

export function CheckField(props: { label: string; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <label class="field check">
      <input type="checkbox" checked={props.checked} disabled={props.disabled} onChange={(e) => props.onChange(e.currentTarget.checked)} />
      <span>{props.label}</span>
    </label>
  );
}

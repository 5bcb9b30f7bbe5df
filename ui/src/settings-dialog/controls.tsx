// The rows a section is built from; each carries its catalogue id in `data-set`.
import { For, Show, type JSX } from "solid-js";

export function Title(props: { children: JSX.Element }) {
  return <div class="set-title">{props.children}</div>;
}

export function Check(props: { id: string; label: JSX.Element; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean; help?: JSX.Element }) {
  return (
    <div class="set-row" data-set={props.id}>
      <label class="field check">
        <input type="checkbox" checked={props.checked} disabled={props.disabled} onChange={(e) => props.onChange(e.currentTarget.checked)} />
        <span>{props.label}</span>
      </label>
      {props.help}
    </div>
  );
}

export function Choice<T extends string>(props: {
  id: string;
  label: string;
  value: T;
  options: ReadonlyArray<readonly [T, string]>;
  onChange: (v: T) => void;
  disabled?: boolean;
  help?: JSX.Element;
}) {
  return (
    <div class="set-row" data-set={props.id}>
      <label class="field">
        <span class="field-label">{props.label}</span>
        <select class="field-input" value={props.value} disabled={props.disabled} onChange={(e) => props.onChange(e.currentTarget.value as T)}>
          <For each={props.options}>
            {([v, text]) => (
              <option value={v} selected={v === props.value}>
                {text}
              </option>
            )}
          </For>
        </select>
      </label>
      {props.help}
    </div>
  );
}

export function Text(props: {
  label: string;
  value: string;
  onInput?: (text: string) => void;
  onChange?: (text: string) => void;
  placeholder?: string;
  type?: string;
  disabled?: boolean;
  min?: number;
  max?: number;
  cls?: string;
}) {
  return (
    <label class="field">
      <span class="field-label">{props.label}</span>
      <input
        class={"field-input " + (props.cls ?? "")}
        type={props.type ?? "text"}
        value={props.value}
        placeholder={props.placeholder}
        disabled={props.disabled}
        min={props.min}
        max={props.max}
        spellcheck={false}
        onInput={(e) => props.onInput?.(e.currentTarget.value)}
        onChange={(e) => props.onChange?.(e.currentTarget.value)}
      />
    </label>
  );
}

export function Hint(props: { children: JSX.Element; warn?: boolean; when?: boolean }) {
  return (
    <Show when={props.when ?? true}>
      <div class="set-hint" classList={{ warn: props.warn }}>
        {props.children}
      </div>
    </Show>
  );
}

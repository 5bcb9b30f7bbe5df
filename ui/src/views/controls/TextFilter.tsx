// A column's text filter: applies 200 ms after the last keystroke, at once on
// Enter, Escape or its clear button.
import { Show, createEffect, createSignal, onCleanup } from "solid-js";

export const FILTER_DELAY_MS = 200;

export function TextFilter(props: {
  value: string;
  placeholder: string;
  onChange: (text: string) => void;
  invalid?: boolean;
  title?: string;
  ref?: (el: HTMLInputElement) => void;
}) {
  const [text, setText] = createSignal(props.value);
  let timer: ReturnType<typeof setTimeout> | null = null;
  let handed = props.value;
  const flush = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    handed = text();
    props.onChange(handed);
  };
  createEffect(() => {
    const v = props.value;
    if (timer === null && v !== handed) {
      handed = v;
      setText(v);
    }
  });
  onCleanup(() => timer !== null && clearTimeout(timer));
  const clear = () => {
    setText("");
    flush();
  };
  return (
    <div class="colf colf-text">
      <input
        ref={props.ref}
        spellcheck={false}
        value={text()}
        placeholder={props.placeholder}
        title={props.title ?? props.placeholder}
        classList={{ bad: !!props.invalid }}
        onInput={(e) => {
          setText(e.currentTarget.value);
          if (timer !== null) clearTimeout(timer);
          timer = setTimeout(flush, FILTER_DELAY_MS);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") flush();
          else if (e.key === "Escape" && text() !== "") {
            e.preventDefault();
            e.stopPropagation();
            clear();
          }
        }}
      />
      <Show when={text() !== ""}>
        <button class="colf-clear" title="Clear this filter" onClick={clear}>
          ×
        </button>
      </Show>
    </div>
  );
}

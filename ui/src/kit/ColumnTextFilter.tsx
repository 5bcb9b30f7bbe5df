// A list view's column text filter: the box updates at once and hands its text
// over 200 ms after the last keystroke (at once on Enter, Escape or clear).
import { Show, createEffect, createSignal, onCleanup, onMount } from "solid-js";
import { registerSearchField } from "./searchFocus";

export const FILTER_DELAY_MS = 200;

export function ColumnTextFilter(props: {
  value: string;
  placeholder?: string;
  title?: string;
  invalid?: boolean;
  primary?: boolean;
  onChange: (text: string) => void;
}) {
  let input!: HTMLInputElement;
  const [text, setText] = createSignal(props.value);
  let timer: ReturnType<typeof setTimeout> | null = null;
  let handedOver = props.value;
  const hand = (t: string) => {
    if (timer) clearTimeout(timer);
    timer = null;
    handedOver = t;
    props.onChange(t);
  };
  // A value from outside replaces the box unless a change is pending or it is the one last handed over.
  createEffect(() => {
    const v = props.value;
    if (timer === null && v !== handedOver) {
      handedOver = v;
      setText(v);
    }
  });
  onMount(() => {
    if (props.primary) registerSearchField(() => input);
  });
  onCleanup(() => timer && clearTimeout(timer));
  return (
    <div class="colf colf-text">
      <input
        ref={input}
        spellcheck={false}
        data-escape-clears
        classList={{ bad: !!props.invalid }}
        placeholder={props.placeholder}
        title={props.title ?? props.placeholder}
        value={text()}
        onInput={(e) => {
          const t = e.currentTarget.value;
          setText(t);
          if (timer) clearTimeout(timer);
          timer = setTimeout(() => hand(t), FILTER_DELAY_MS);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") hand(text());
          else if (e.key === "Escape" && text() !== "") {
            e.preventDefault();
            e.stopPropagation();
            setText("");
            hand("");
          }
        }}
      />
      <Show when={text() !== ""}>
        <button
          class="colf-clear"
          title="Clear this filter"
          onClick={() => {
            setText("");
            hand("");
          }}
        >
          ×
        </button>
      </Show>
    </div>
  );
}

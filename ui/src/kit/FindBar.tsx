// The find bar of the list views: input, match count, previous and next, clear.
import { Show, onMount, type JSX } from "solid-js";
import { registerSearchField } from "./searchFocus";

export function FindBar(props: {
  value: string;
  placeholder?: string;
  count: number;
  ordinal: number;
  busy?: boolean;
  onInput: (text: string) => void;
  onNext: () => void;
  onPrev: () => void;
  children?: JSX.Element;
  trailing?: JSX.Element;
}) {
  let input!: HTMLInputElement;
  onMount(() => registerSearchField(() => input));
  const key = (e: KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      if (e.shiftKey) props.onPrev();
      else props.onNext();
    } else if (e.key === "Escape" && props.value !== "") {
      // An empty box lets Escape close what is around it.
      e.preventDefault();
      e.stopPropagation();
      props.onInput("");
    }
  };
  return (
    <div class="find-bar">
      {props.children}
      <input
        class="find-input"
        ref={input}
        spellcheck={false}
        data-escape-clears
        placeholder={props.placeholder}
        value={props.value}
        onInput={(e) => props.onInput(e.currentTarget.value)}
        onKeyDown={key}
      />
      <Show when={props.value !== "" && !props.busy}>
        <span class="find-count" classList={{ none: props.count === 0 }}>
          {props.count === 0 ? "No match" : `${props.ordinal} / ${props.count}`}
        </span>
      </Show>
      <button class="find-nav" title="Previous match (Shift+Enter)" disabled={props.count === 0} onClick={() => props.onPrev()}>
        ‹
      </button>
      <button class="find-nav" title="Next match (Enter)" disabled={props.count === 0} onClick={() => props.onNext()}>
        ›
      </button>
      <Show when={props.value !== ""}>
        <button class="find-clear" title="Clear the search" onClick={() => props.onInput("")}>
          ×
        </button>
      </Show>
      {props.trailing}
    </div>
  );
}

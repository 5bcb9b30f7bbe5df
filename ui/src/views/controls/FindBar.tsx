// A find bar: the input, the match count and the arrows; Enter and
// Shift+Enter step through the matches, Escape empties a non-empty box.
import { Show, type JSX } from "solid-js";

export function findCountText(ordinal: number, count: number): string {
  return count === 0 ? "No match" : `${ordinal} / ${count}`;
}

export function FindBar(props: {
  value: string;
  placeholder: string;
  ordinal: number;
  count: number;
  busy?: boolean;
  onInput: (text: string) => void;
  onNext: () => void;
  onPrev: () => void;
  before?: JSX.Element;
  after?: JSX.Element;
  ref?: (el: HTMLInputElement) => void;
}) {
  return (
    <div class="find-bar">
      {props.before}
      <input
        ref={props.ref}
        class="find-input"
        spellcheck={false}
        placeholder={props.placeholder}
        value={props.value}
        onInput={(e) => props.onInput(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            if (e.shiftKey) props.onPrev();
            else props.onNext();
          } else if (e.key === "Escape" && props.value !== "") {
            e.preventDefault();
            e.stopPropagation();
            props.onInput("");
          }
        }}
      />
      <Show when={props.value !== "" && !props.busy}>
        <span class="find-count" classList={{ none: props.count === 0 }}>
          {findCountText(props.ordinal, props.count)}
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
      {props.after}
    </div>
  );
}

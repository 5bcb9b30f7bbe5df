// One entry of a dock card: a button, marked while its mode is on.
import { Show, type JSX } from "solid-js";

export function DockEntry(props: {
  title: string;
  marked?: boolean;
  markTitle?: string;
  disabled?: boolean;
  /** The list view an entry of the Views card stands for. */
  view?: string;
  onClick: () => void;
  children: JSX.Element;
}) {
  return (
    <button
      class="dock-entry"
      classList={{ marked: !!props.marked }}
      title={props.title}
      disabled={props.disabled}
      data-view={props.view}
      onClick={() => props.onClick()}
    >
      <span class="dock-entry-label">{props.children}</span>
      <Show when={props.marked}>
        <span class="dock-mark" title={props.markTitle}>
          ●
        </span>
      </Show>
    </button>
  );
}

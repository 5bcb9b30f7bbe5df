// A collapsible dock card: its title bar (with an optional mark beside the
// title) and its body. Open by default; the tab keeps no state of it yet.
import { Show, createSignal, type JSX } from "solid-js";

export function CardFrame(props: { title: string; class?: string; mark?: JSX.Element; defaultOpen?: boolean; children: JSX.Element }) {
  const [open, setOpen] = createSignal(props.defaultOpen ?? true);
  return (
    <section class={"dock-card " + (props.class ?? "")} classList={{ open: open() }} data-card={props.title}>
      <button class="dock-card-head" aria-expanded={open()} onClick={() => setOpen(!open())}>
        <span class="dock-card-arrow">{open() ? "▾" : "▸"}</span>
        <span class="dock-card-title">{props.title}</span>
        {props.mark}
      </button>
      <Show when={open()}>
        <div class="dock-card-body">{props.children}</div>
      </Show>
    </section>
  );
}

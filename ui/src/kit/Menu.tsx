// Menus: a list of items with separators, closed by Escape while shown.
import type { JSX } from "solid-js";

export function Menu(props: { class?: string; style?: JSX.CSSProperties; children: JSX.Element }) {
  return (
    <div class={"wf-menu" + (props.class ? " " + props.class : "")} style={props.style}>
      {props.children}
    </div>
  );
}

export function MenuItem(props: { title?: string; disabled?: boolean; onClick: () => void; children: JSX.Element }) {
  return (
    <button class="wf-menu-item" title={props.title} disabled={props.disabled} onClick={() => props.onClick()}>
      {props.children}
    </button>
  );
}

export function MenuSeparator() {
  return <div class="wf-menu-sep" />;
}

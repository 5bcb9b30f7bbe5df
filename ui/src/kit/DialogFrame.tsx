// The frame every dialog shares: backdrop, title bar with its close button, body and foot.
import { Show, type JSX } from "solid-js";

export function DialogFrame(props: {
  title: string;
  onClose?: () => void;
  children: JSX.Element;
  foot?: JSX.Element;
  backdropClass?: string;
  narrow?: boolean;
  dialogClass?: string;
  bodyClass?: string;
  onKeyDown?: (e: KeyboardEvent) => void;
}) {
  return (
    <div class={"modal-backdrop " + (props.backdropClass ?? "")} role="dialog" aria-label={props.title} onKeyDown={(e) => props.onKeyDown?.(e)}>
      <div class={"settings-dialog " + (props.dialogClass ?? "")} classList={{ "demo-ask-dialog": props.narrow }}>
        <div class="settings-head">
          <span>{props.title}</span>
          <Show when={props.onClose}>
            <button class="icon-btn" title="Close" onClick={() => props.onClose?.()}>
              ✕
            </button>
          </Show>
        </div>
        <div class={"settings-body " + (props.bodyClass ?? "")}>{props.children}</div>
        <Show when={props.foot}>
          <div class="settings-foot">{props.foot}</div>
        </Show>
      </div>
    </div>
  );
}

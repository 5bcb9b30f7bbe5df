// The confirmation dialog: a title, a message, cancel and confirm. The confirm
// button is drawn as dangerous unless `destructive` is false; with
// `defaultConfirm` it takes the focus and Enter anywhere but on a button confirms.
import { Show, onMount, type JSX } from "solid-js";
import { DialogFrame } from "./DialogFrame";
import { useEscape } from "./useEscape";

export function ConfirmDialog(props: {
  title: string;
  message: JSX.Element;
  confirmLabel: string;
  cancelLabel?: string;
  destructive?: boolean;
  defaultConfirm?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
  onDismiss?: () => void;
  /** Buttons between cancel and confirm (a third answer). */
  extra?: JSX.Element;
}) {
  let confirm!: HTMLButtonElement;
  let cancel!: HTMLButtonElement;
  const dismiss = () => (props.onDismiss ?? props.onCancel)();
  useEscape(dismiss);
  onMount(() => (props.defaultConfirm ? confirm : cancel).focus());
  const key = (e: KeyboardEvent) => {
    if (e.key !== "Enter" || !props.defaultConfirm) return;
    if ((e.target as HTMLElement).tagName === "BUTTON") return;
    e.preventDefault();
    props.onConfirm();
  };
  return (
    <DialogFrame
      title={props.title}
      onClose={dismiss}
      narrow
      bodyClass="demo-ask-body"
      onKeyDown={key}
      foot={
        <>
          <button class="ghost-btn" ref={cancel} onClick={() => props.onCancel()}>
            {props.cancelLabel ?? "Cancel"}
          </button>
          <Show when={props.extra}>{props.extra}</Show>
          <button class="addws-create ok-btn" classList={{ danger: props.destructive !== false }} ref={confirm} onClick={() => props.onConfirm()}>
            {props.confirmLabel}
          </button>
        </>
      }
    >
      {props.message}
    </DialogFrame>
  );
}

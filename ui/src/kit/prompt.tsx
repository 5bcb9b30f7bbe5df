// Questions with three answers (cancel, another way, the main one), asked from
// flows outside any component and shown by the root's <PromptHost/>.
import { Show, createSignal, type JSX } from "solid-js";
import { ConfirmDialog } from "./ConfirmDialog";

export type Prompt<A extends string> = {
  title: string;
  message: JSX.Element;
  /** The main answer, drawn as the confirm button. */
  confirm: { label: string; value: A; destructive?: boolean };
  /** A second answer between cancel and confirm. */
  other?: { label: string; value: A };
};

type Asked = { prompt: Prompt<string>; resolve: (a: string) => void };
const [asked, setAsked] = createSignal<Asked | null>(null);

/** Asks; resolves with the chosen value, or "cancel". A question still open is cancelled first. */
export function ask<A extends string>(prompt: Prompt<A>): Promise<A | "cancel"> {
  asked()?.resolve("cancel");
  return new Promise((resolve) => setAsked({ prompt, resolve: resolve as (a: string) => void }));
}

function answer(a: string): void {
  const p = asked();
  setAsked(null);
  p?.resolve(a);
}

export function PromptHost() {
  return (
    <Show when={asked()} keyed>
      {(a) => (
        <ConfirmDialog
          title={a.prompt.title}
          message={a.prompt.message}
          confirmLabel={a.prompt.confirm.label}
          destructive={a.prompt.confirm.destructive ?? false}
          onConfirm={() => answer(a.prompt.confirm.value)}
          onCancel={() => answer("cancel")}
          extra={
            a.prompt.other && (
              <button class="ghost-btn prompt-other" onClick={() => answer(a.prompt.other!.value)}>
                {a.prompt.other.label}
              </button>
            )
          }
        />
      )}
    </Show>
  );
}

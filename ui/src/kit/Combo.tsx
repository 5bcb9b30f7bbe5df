// The combo box (a button with a popup beside it) and the select built on it.
import { For, Show, createSignal, type JSX } from "solid-js";
import { Portal } from "solid-js/web";
import { useButtonPopup } from "./dismiss";
import { comboPopupAt } from "./placement";

export function Combo(props: {
  label: string;
  icon?: JSX.Element;
  warn?: boolean;
  title?: string;
  disabled?: boolean;
  btnClass?: string;
  popClass?: string;
  children: (close: () => void) => JSX.Element;
}) {
  const [open, setOpen] = createSignal(false);
  let button!: HTMLButtonElement;
  return (
    <>
      <button
        ref={button}
        class={props.btnClass ?? "combo"}
        classList={{ open: open() }}
        title={props.title}
        disabled={props.disabled}
        onClick={() => setOpen(!open())}
      >
        {props.icon}
        <span class="combo-label">{props.label}</span>
        <Show when={props.warn}>
          <span class="combo-opt-warn">⚠</span>
        </Show>
        <span class="combo-arrow">▸</span>
      </button>
      <Show when={open()}>
        <ComboPopup button={button} popClass={props.popClass} onDone={() => setOpen(false)}>
          {props.children}
        </ComboPopup>
      </Show>
    </>
  );
}

function ComboPopup(props: { button: HTMLButtonElement; popClass?: string; onDone: () => void; children: (close: () => void) => JSX.Element }) {
  const { pos, ref: place } = useButtonPopup(
    () => props.button,
    props.onDone,
    comboPopupAt,
    (node) => node.querySelector(".active")?.scrollIntoView?.({ block: "nearest" }),
  );
  return (
    <Portal>
      <div class={"combo-pop " + (props.popClass ?? "")} ref={place} style={{ left: `${pos().left}px`, top: `${pos().top}px` }}>
        {props.children(props.onDone)}
      </div>
    </Portal>
  );
}

export type SelectOption = { value: string; label: string; short?: string; warn?: string; disabled?: string };

/** The select's label: the current option's short label, else its label, else the raw value. */
export function selectLabel(value: string, options: readonly SelectOption[]): string {
  const o = options.find((x) => x.value === value);
  return o ? (o.short ?? o.label) : value;
}

export function Select(props: { value: string; options: SelectOption[]; disabled?: boolean; onChange: (value: string) => void }) {
  const current = () => props.options.find((o) => o.value === props.value);
  return (
    <Combo
      label={selectLabel(props.value, props.options)}
      warn={!!current()?.warn}
      title={current()?.warn ?? selectLabel(props.value, props.options)}
      disabled={props.disabled}
    >
      {(close) => (
        <For each={props.options}>
          {(o) => (
            <button
              class="combo-opt"
              data-value={o.value}
              classList={{ active: o.value === props.value }}
              title={o.disabled ?? o.warn}
              disabled={o.disabled !== undefined}
              onClick={() => {
                props.onChange(o.value);
                close();
              }}
            >
              {o.label}
              <Show when={o.warn}>
                <span class="combo-opt-warn">⚠</span>
              </Show>
            </button>
          )}
        </For>
      )}
    </Combo>
  );
}

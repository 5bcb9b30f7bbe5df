// A list view's pick filter: a button that opens a list of options to choose any of.
import { For, Show, createSignal } from "solid-js";
import { Portal } from "solid-js/web";
import { useButtonPopup } from "./dismiss";
import { pickPopupAt } from "./placement";

export type PickOption<V = string> = { value: V; label: string; short?: string; color?: string };

/** The button's label: all, the one chosen (its short label), or how many. */
export function pickLabel<V>(options: readonly PickOption<V>[], selected: readonly V[], allLabel: string): string {
  if (selected.length === 0) return allLabel;
  if (selected.length > 1) return `${selected.length} selected`;
  const o = options.find((x) => x.value === selected[0]);
  return o ? (o.short ?? o.label) : allLabel;
}

type PickProps<V> = {
  options: PickOption<V>[];
  selected: V[];
  allLabel: string;
  clearLabel?: string;
  onChange: (values: V[]) => void;
};

export function PickFilter<V = string>(props: PickProps<V>) {
  const [open, setOpen] = createSignal(false);
  let button!: HTMLButtonElement;
  const label = () => pickLabel(props.options, props.selected, props.allLabel);
  const set = () => props.selected.length > 0;
  return (
    <div class="colf colf-pick">
      <button
        ref={button}
        class="colf-btn"
        classList={{ set: set(), open: open() }}
        title={set() ? label() : "Filter by " + props.allLabel.toLowerCase()}
        onClick={() => setOpen(!open())}
      >
        <span class="colf-btn-label">{label()}</span> ▾
      </button>
      <Show when={open()}>
        <PickPopup {...props} button={button} onDone={() => setOpen(false)} />
      </Show>
    </div>
  );
}

function PickPopup<V>(props: PickProps<V> & { button: HTMLButtonElement; onDone: () => void }) {
  const { pos, ref: place } = useButtonPopup(() => props.button, props.onDone, pickPopupAt);
  const toggle = (v: V) => props.onChange(props.selected.includes(v) ? props.selected.filter((x) => x !== v) : [...props.selected, v]);
  return (
    <Portal>
      <div class="colf-pop" ref={place} style={{ left: `${pos().left}px`, top: `${pos().top}px` }}>
        <button class="colf-opt" onClick={() => props.onChange([])}>
          <span class="colf-tick">{props.selected.length === 0 ? "✓" : ""}</span>
          {props.clearLabel ?? props.allLabel}
        </button>
        <For each={props.options}>
          {(o) => (
            <button class="colf-opt" onClick={() => toggle(o.value)}>
              <span class="colf-tick">{props.selected.includes(o.value) ? "✓" : ""}</span>
              <Show when={o.color}>
                <span class="colf-swatch" style={{ background: o.color }} />
              </Show>
              {o.label}
            </button>
          )}
        </For>
      </div>
    </Portal>
  );
}

// A column's pick filter: a button naming what is chosen and a pop-up of
// options, each pressed to add or remove it.
import { For, Show, createSignal, onCleanup } from "solid-js";
import { Portal } from "solid-js/web";
import { pushEscape } from "../../shell/escapeStack";

export type PickOption<V> = { value: V; label: string; short?: string; color?: string };

export function pickLabel<V>(value: V[], options: PickOption<V>[], allLabel: string): string {
  if (value.length === 0) return allLabel;
  if (value.length > 1) return `${value.length} selected`;
  const o = options.find((x) => x.value === value[0]);
  return o ? (o.short ?? o.label) : allLabel;
}

export function PickFilter<V>(props: { value: V[]; options: PickOption<V>[]; allLabel: string; clearLabel?: string; onChange: (v: V[]) => void }) {
  const [pos, setPos] = createSignal<{ left: number; top: number } | null>(null);
  let btn!: HTMLButtonElement;
  let pop: HTMLDivElement | undefined;
  let unEscape: (() => void) | null = null;
  const close = () => {
    setPos(null);
    unEscape?.();
    unEscape = null;
    document.removeEventListener("pointerdown", outside, true);
  };
  const outside = (e: PointerEvent) => {
    const t = e.target as Node;
    if (!pop?.contains(t) && !btn.contains(t)) close();
  };
  const place = () => {
    const b = btn.getBoundingClientRect();
    const w = pop?.offsetWidth ?? 160;
    const h = pop?.offsetHeight ?? 0;
    const left = Math.max(8, Math.min(b.left, innerWidth - w - 8));
    const below = b.bottom + 4;
    setPos({ left, top: below + h > innerHeight - 8 ? Math.max(8, b.top - 4 - h) : below });
  };
  const open = () => {
    place();
    requestAnimationFrame(place);
    unEscape = pushEscape({ close });
    document.addEventListener("pointerdown", outside, true);
  };
  onCleanup(close);
  const label = () => pickLabel(props.value, props.options, props.allLabel);
  const toggle = (v: V) => props.onChange(props.value.includes(v) ? props.value.filter((x) => x !== v) : [...props.value, v]);
  return (
    <div class="colf colf-pick">
      <button
        ref={btn}
        class="colf-btn"
        classList={{ set: props.value.length > 0, open: pos() !== null }}
        title={props.value.length > 0 ? label() : "Filter by " + props.allLabel.toLowerCase()}
        onClick={() => (pos() ? close() : open())}
      >
        <span class="colf-btn-label">{label()}</span> ▾
      </button>
      <Show when={pos()}>
        <Portal>
          <div ref={pop} class="colf-pop" style={{ position: "fixed", left: `${pos()!.left}px`, top: `${pos()!.top}px` }}>
            <button class="colf-opt" onClick={() => props.onChange([])}>
              <span class="colf-tick">{props.value.length === 0 ? "✓" : ""}</span>
              {props.clearLabel ?? props.allLabel}
            </button>
            <For each={props.options}>
              {(o) => (
                <button class="colf-opt" onClick={() => toggle(o.value)}>
                  <span class="colf-tick">{props.value.includes(o.value) ? "✓" : ""}</span>
                  <Show when={o.color}>
                    <span class="colf-swatch" style={{ background: o.color }} />
                  </Show>
                  {o.label}
                </button>
              )}
            </For>
          </div>
        </Portal>
      </Show>
    </div>
  );
}

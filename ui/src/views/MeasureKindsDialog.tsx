// The measure kinds dialog: which results a measure computes and with how many digits.
import { For, Show, createSignal } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { useEscape } from "../kit/useEscape";
import { KIND_GROUPS, PRECISIONS_FREQ, PRECISIONS_TIME, TOGGLES, effectiveOn, kindsOf, togglesOf, type ToggleState } from "./measureKinds";

export type KindsChoice = { kinds: string[]; timePrecision: number; freqPrecision: number };

export function MeasureKindsDialog(props: {
  title: string;
  confirmLabel: string;
  initial: KindsChoice;
  onConfirm: (c: KindsChoice) => void;
  onClose: () => void;
}) {
  const [on, setOn] = createSignal<ToggleState>(togglesOf(props.initial.kinds));
  const [tp, setTp] = createSignal(props.initial.timePrecision);
  const [fp, setFp] = createSignal(props.initial.freqPrecision);
  useEscape(() => props.onClose());
  const kinds = () => kindsOf(on());
  const allOn = () => TOGGLES.every((t) => on()[t.id]);
  const setAll = (v: boolean) => setOn(Object.fromEntries(TOGGLES.map((t) => [t.id, v])));
  const flip = (id: string) => setOn({ ...on(), [id]: !on()[id] });
  const timeEnabled = () => on().total || on().pulses;
  return (
    <DialogFrame
      title={props.title}
      onClose={props.onClose}
      dialogClass="measure-kinds-dialog"
      foot={
        <>
          <button class="ghost-btn" onClick={() => props.onClose()}>
            Cancel
          </button>
          <button
            class="ok-btn"
            disabled={kinds().length === 0}
            onClick={() => {
              props.onConfirm({ kinds: kinds(), timePrecision: tp(), freqPrecision: fp() });
              props.onClose();
            }}
          >
            {props.confirmLabel}
          </button>
        </>
      }
    >
      <label class="mk-all">
        <input type="checkbox" checked={allOn()} onChange={(e) => setAll(e.currentTarget.checked)} /> Select all
      </label>
      <div class="mk-groups">
        <For each={KIND_GROUPS}>
          {(g) => (
            <div class="mk-group">
              <div class="mk-group-title">{g.title}</div>
              <For each={g.toggles}>
                {(t) => {
                  const disabled = () => !!t.parent && !on()[t.parent];
                  return (
                    <label classList={{ "mk-disabled": disabled() }}>
                      <input type="checkbox" checked={!!effectiveOn(on(), t)} disabled={disabled()} onChange={() => flip(t.id)} /> {t.label}
                    </label>
                  );
                }}
              </For>
              <Show when={g.title === "Time measurements"}>
                <div class="mk-prec" classList={{ "mk-disabled": !timeEnabled() }}>
                  Significant digits{" "}
                  <select value={tp()} disabled={!timeEnabled()} onChange={(e) => setTp(Number(e.currentTarget.value))}>
                    <For each={PRECISIONS_TIME}>{(p) => <option value={p.value}>{p.label}</option>}</For>
                  </select>
                </div>
              </Show>
              <Show when={g.title === "Frequency measurements"}>
                <div class="mk-prec" classList={{ "mk-disabled": !on().favg }}>
                  Significant digits{" "}
                  <select value={fp()} disabled={!on().favg} onChange={(e) => setFp(Number(e.currentTarget.value))}>
                    <For each={PRECISIONS_FREQ}>{(p) => <option value={p.value}>{p.label}</option>}</For>
                  </select>
                </div>
              </Show>
              <Show when={g.title === "Statistics / Counts"}>
                <div class="mk-hint" classList={{ "mk-hint-off": !(on().rising && on().falling) }} aria-hidden={!(on().rising && on().falling)}>
                  Both checked: the combined edge count is shown too.
                </div>
              </Show>
            </div>
          )}
        </For>
      </div>
    </DialogFrame>
  );
}

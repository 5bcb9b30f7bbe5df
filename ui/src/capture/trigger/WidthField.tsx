// A time of a trigger (pulse width, step constraint): set or unset, typed in a unit, with the time the device really applies.
import { Show, createSignal } from "solid-js";
import { achievedTime, formatAchieved, type TrigTiming } from "./counter";

const UNITS: [string, number][] = [
  ["ns", 1e-9],
  ["µs", 1e-6],
  ["ms", 1e-3],
  ["s", 1],
];

/** The largest unit not above the value (nanoseconds below 1 ns), and the number in it with six significant digits. */
export function splitTime(seconds: number): { number: string; unit: number } {
  let u = 0;
  for (let i = UNITS.length - 1; i >= 0; i--)
    if (UNITS[i][1] <= seconds * (1 + 1e-12)) {
      u = i;
      break;
    }
  return { number: String(Number((seconds / UNITS[u][1]).toPrecision(6))), unit: u };
}

export function WidthField(props: {
  label: string;
  value: number | null;
  fallback: number;
  invalid: boolean;
  clock: number;
  timing: TrigTiming;
  onChange: (v: number | null) => void;
  checkbox?: boolean;
}) {
  // While the user types, the number and unit stay as typed; they are shown in the value's own unit afterwards.
  const [typed, setTyped] = createSignal<{ text: string; unit: number } | null>(null);
  const shown = () => (props.value === null ? null : splitTime(props.value));
  const unitIndex = () => typed()?.unit ?? shown()?.unit ?? 1;
  const achieved = () => (props.value === null ? null : achievedTime(props.value, props.clock, props.timing));
  return (
    <div class="width-field" classList={{ invalid: props.invalid }}>
      <Show when={props.checkbox !== false} fallback={<span class="wf-label">{props.label}</span>}>
        <label class="field check">
          <input type="checkbox" checked={props.value !== null} onChange={(e) => props.onChange(e.currentTarget.checked ? props.fallback : null)} />
          <span>{props.label}</span>
        </label>
      </Show>
      <Show when={props.value !== null}>
        <div class="width-input">
          <input
            type="number"
            min={1}
            class="width-number"
            value={typed()?.text ?? shown()!.number}
            onInput={(e) => {
              const text = e.currentTarget.value;
              const n = Number(text);
              setTyped({ text, unit: unitIndex() });
              if (text.trim() !== "" && Number.isFinite(n) && n > 0) props.onChange(n * UNITS[unitIndex()][1]);
            }}
            onBlur={() => setTyped(null)}
          />
          <select
            class="width-unit"
            value={String(unitIndex())}
            onChange={(e) => {
              const u = Number(e.currentTarget.value);
              const text = typed()?.text ?? shown()!.number;
              setTyped({ text, unit: u });
              const n = Number(text);
              if (Number.isFinite(n) && n > 0) props.onChange(n * UNITS[u][1]);
            }}
          >
            {UNITS.map(([name], i) => (
              <option value={String(i)}>{name}</option>
            ))}
          </select>
        </div>
        <div
          class="achieved"
          classList={{ saturated: achieved()!.saturated }}
          title={
            achieved()!.saturated
              ? "Out of the trigger counter's range at this clock: the device will apply the value shown"
              : "Time really applied by the device, once rounded to its trigger counter"
          }
        >
          Real achieved: {formatAchieved(achieved()!.time)}
        </div>
      </Show>
    </div>
  );
}

// A threshold slider over the device's range; the wheel moves it one step.
import { wheelStep, type ThresholdRange } from "./thresholdRange";

export function ThresholdSlider(props: { value: number; range: ThresholdRange; dimmed?: boolean; label: string; onValue: (v: number) => void }) {
  return (
    <input
      type="range"
      class="thr-slider"
      classList={{ dimmed: !!props.dimmed }}
      aria-label={props.label}
      min={props.range.min}
      max={props.range.max}
      step={props.range.step}
      value={props.value}
      onInput={(e) => props.onValue(Number(e.currentTarget.value))}
      onWheel={(e) => {
        e.preventDefault();
        props.onValue(wheelStep(props.value, e.deltaY < 0 ? 1 : -1, props.range));
      }}
    />
  );
}

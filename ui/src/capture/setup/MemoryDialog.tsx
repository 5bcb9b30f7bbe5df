// "Memory configuration": the share of the device's memory that captures and the share that generates.
import { Show, createSignal } from "solid-js";
import { DialogFrame } from "../../kit/DialogFrame";
import { useEscape } from "../../kit/useEscape";
import { formatSamplesShort } from "../../format/quantity";
import type { Operation } from "../../viewmodel/deviceConfig";
import { defaultPeriods, fitPeriods, periodsFit, roundMemory, type Periods } from "./memoryFit";
import { durationOf } from "./setupTexts";

export function MemoryDialog(props: {
  operation: Operation;
  memory: number;
  sampleRate: number;
  capture: number;
  generator: number;
  loop: boolean;
  onClose: () => void;
  onApply: (p: Periods, loop: boolean) => void;
}) {
  const M = props.memory;
  const op = props.operation;
  const [p, setP] = createSignal(fitPeriods(op, { capture: roundMemory(props.capture, M), generator: roundMemory(props.generator, M) }, M, "capture"));
  const [loop, setLoop] = createSignal(props.loop);
  useEscape(() => props.onClose());
  const move = (which: "capture" | "generator", value: number) => {
    const r = roundMemory(value, M);
    setP(fitPeriods(op, which === "capture" ? { ...p(), capture: r } : { ...p(), generator: r }, M, which));
  };
  const pct = (n: number) => (M > 0 ? (100 * n) / M : 0);
  const share = (n: number) => `${formatSamplesShort(n)} (${durationOf(n, props.sampleRate)})`;
  const Slider = (s: { label: string; which: "capture" | "generator"; disabled: boolean }) => (
    <label class="mem-slider">
      <span>{s.label}</span>
      <input
        type="range"
        class={s.which === "capture" ? "memory-capture" : "memory-generator"}
        min={0}
        max={M}
        step={4}
        disabled={s.disabled}
        value={s.which === "capture" ? p().capture : p().generator}
        onInput={(e) => {
          move(s.which, Number(e.currentTarget.value));
          // The slider shows the fitted value, not where the pointer left it.
          e.currentTarget.value = String(s.which === "capture" ? p().capture : p().generator);
        }}
      />
      <span class="mem-value">{share(s.which === "capture" ? p().capture : p().generator)}</span>
    </label>
  );
  return (
    <DialogFrame
      title="Memory configuration"
      onClose={props.onClose}
      dialogClass="memory-dialog"
      foot={
        <>
          <button class="ghost-btn" onClick={props.onClose}>
            Cancel
          </button>
          <button class="ok-btn" disabled={!periodsFit(op, p(), M)} onClick={() => props.onApply(p(), op === "generation" ? loop() : false)}>
            OK
          </button>
        </>
      }
    >
      <div class="mem-head">
        <span>Overall memory usage</span>
        <button class="ghost-btn" onClick={() => setP(defaultPeriods(op, M))}>
          Reset to default
        </button>
      </div>
      <div class="mem-bar" title={`${formatSamplesShort(M)} in all`}>
        <span class="memory-cap" style={{ width: `${pct(p().capture)}%` }}>
          {pct(p().capture) >= 8 ? `${Math.round(pct(p().capture))}%` : ""}
        </span>
        <span class="memory-gen" style={{ width: `${pct(p().generator)}%` }}>
          {pct(p().generator) >= 8 ? `${Math.round(pct(p().generator))}%` : ""}
        </span>
      </div>
      <div class="mem-legend">
        <span>
          <i class="memory-cap" /> Capture {share(p().capture)}
        </span>
        <span>
          <i class="memory-gen" /> Generator {share(p().generator)}
        </span>
        <span>{formatSamplesShort(Math.max(0, M - p().capture - p().generator))} free</span>
      </div>
      <Slider label="Capture period" which="capture" disabled={op === "generation"} />
      <Slider label="Generator period" which="generator" disabled={op === "capture"} />
      <Show when={op === "mixed"}>
        <div class="hint">
          A mixed run captures while it generates: the generator's period never exceeds the capture's, so at most half the memory, and together they fit it.
        </div>
      </Show>
      <Show when={op === "generation"}>
        <label class="field check">
          <input type="checkbox" checked={loop()} onChange={(e) => setLoop(e.currentTarget.checked)} />
          <span>Loop generated signal</span>
        </label>
      </Show>
    </DialogFrame>
  );
}

// The multistep trigger's grid: a row per channel, a column per step, time constraints between steps.
import { For, Index, Show } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { channelLabelOf } from "../setup/channelLabels";
import type { TrigTiming } from "./counter";
import { DEFAULT_WIDTH_MAX, DEFAULT_WIDTH_MIN, addStep, deleteStep, emptyStep, moveStep, setCell, setConstraint } from "./editorModel";
import { MAX_STEPS, type StepCell, type TrigStep } from "../../viewmodel/triggerConfig";
import { stepEmpty, stepTooManyEdges, timesCrossed } from "./validate";
import { WidthField } from "./WidthField";

const CELL_TEXT: Record<StepCell, string> = { x: "X", "0": "0", "1": "1", rise: "↗", fall: "↘" };
const ALPHA = "30"; // 48/255

export function StepsGrid(props: { view: WorkspaceView; steps: TrigStep[]; clock: number; timing: TrigTiming; onChange: (s: TrigStep[]) => void }) {
  const v = props.view;
  const channels = () => v.conn.channels();
  const colour = (i: number) => channels()[i]?.color ?? "#888888";
  const StepHead = (p: { i: number }) => (
    <div class="step-head">
      <button title="Move this step left" disabled={p.i === 0} onClick={() => props.onChange(moveStep(props.steps, p.i, p.i - 1))}>
        ◀
      </button>
      <Show when={props.steps.length > 1}>
        <button title="Delete this step" onClick={() => props.onChange(deleteStep(props.steps, p.i))}>
          ✕
        </button>
      </Show>
      <button title="Move this step right" disabled={p.i === props.steps.length - 1} onClick={() => props.onChange(moveStep(props.steps, p.i, p.i + 1))}>
        ▶
      </button>
    </div>
  );
  return (
    <div class="steps-wrap">
      <div class="steps-grid">
        <div class="steps-labels">
          <div class="step-head" />
          <For each={channels()}>
            {(c) => (
              <div class="step-label" style={{ background: `color-mix(in srgb, ${c.color} 19%, var(--bg-1))` }}>
                {channelLabelOf(v, c.index)}
              </div>
            )}
          </For>
          <div class="step-head" />
        </div>
        <Index each={props.steps}>
          {(s, i) => (
            <>
              <Show when={i > 0}>
                <Show
                  when={s().t_min !== null || s().t_max !== null}
                  fallback={
                    <button
                      class="step-clock"
                      title="Add a time constraint between these steps"
                      onClick={() => props.onChange(setConstraint(props.steps, i, { t_min: DEFAULT_WIDTH_MIN }))}
                    >
                      ⏱
                    </button>
                  }
                >
                  <div class="step-times" classList={{ invalid: timesCrossed(s().t_min, s().t_max) }}>
                    <div class="step-times-head">
                      Time constraints
                      <button title="Remove this time constraint" onClick={() => props.onChange(setConstraint(props.steps, i, { t_min: null, t_max: null }))}>
                        ✕
                      </button>
                    </div>
                    <WidthField
                      label="T min"
                      value={s().t_min}
                      fallback={DEFAULT_WIDTH_MIN}
                      invalid={timesCrossed(s().t_min, s().t_max)}
                      clock={props.clock}
                      timing={props.timing}
                      onChange={(x) => props.onChange(setConstraint(props.steps, i, { t_min: x }))}
                    />
                    <WidthField
                      label="T max"
                      value={s().t_max}
                      fallback={DEFAULT_WIDTH_MAX}
                      invalid={timesCrossed(s().t_min, s().t_max)}
                      clock={props.clock}
                      timing={props.timing}
                      onChange={(x) => props.onChange(setConstraint(props.steps, i, { t_max: x }))}
                    />
                  </div>
                </Show>
              </Show>
              <div class="step-col" classList={{ invalid: stepEmpty(s().cells) || stepTooManyEdges(s().cells) }} data-step={i}>
                <StepHead i={i} />
                <Index each={s().cells}>
                  {(c, ch) => (
                    <button
                      class="step-cell"
                      style={{ background: colour(ch) + ALPHA }}
                      data-cell={c()}
                      onClick={() => props.onChange(setCell(props.steps, i, ch))}
                    >
                      {CELL_TEXT[c()]}
                    </button>
                  )}
                </Index>
                <StepHead i={i} />
              </div>
            </>
          )}
        </Index>
        <button class="step-add" title="Add step" disabled={props.steps.length >= MAX_STEPS} onClick={() => props.onChange(addStep(props.steps))}>
          +
        </button>
      </div>
      <button class="ghost-btn steps-clear" onClick={() => props.onChange([emptyStep(channels().length)])}>
        Clear all steps
      </button>
    </div>
  );
}

// The dock's "Trigger" card: mode, one button per engine, sequence, position and the pre-trigger limit.
import { For, Show, createSignal } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { createContextMenu } from "../../kit/ContextMenu";
import { showMessage } from "../../shell/notice";
import { triggerEngines } from "../../viewmodel/deviceConfig";
import { channelLabelOf } from "../setup/channelLabels";
import { RecapLines } from "../setup/RecapLines";
import { copyTrigger, openTriggerEditor, triggerClip, type Engine } from "./editorHost";
import { dropText, fitForCard } from "./fitPaste";
import { preTriggerWarning } from "./preTrigger";
import { SEQUENCE_LABELS, type Sequence, type TriggerConfig, type TriggerDef } from "../../viewmodel/triggerConfig";
import { triggerSummary } from "../../viewmodel/triggerTexts";
import "./trigger.css";

const PASTE_TITLE = "Paste trigger configuration";

export function TriggerCard(props: { view: WorkspaceView }) {
  const v = props.view;
  const caps = () => v.conn.device.capabilities();
  const tc = () => v.triggerConfig[0]();
  const set = (p: Partial<TriggerConfig>) => v.triggerConfig[1]({ ...tc(), ...p });
  const two = () => triggerEngines(caps()) === 2;
  const n = () => v.conn.channels().length;
  const label = (i: number) => channelLabelOf(v, i);
  const summary = (d: TriggerDef) => triggerSummary(d, label, n());
  const defOf = (e: Engine) => (e === "A" ? tc().trigA : tc().trigB);
  const engines = (): Engine[] => (two() ? ["A", "B"] : ["A"]);
  const menu = createContextMenu<Engine>();
  const dc = () => v.deviceConfig[0]();
  const warning = () => preTriggerWarning(caps(), tc(), dc().samples, dc().sampleRate);
  const trigOut = () => caps().can_ext_trig_out;

  const paste = (e: Engine) => {
    const c = triggerClip();
    if (!c) return;
    const r = fitForCard(c, n(), caps().can_ext_trig_in);
    if (!r.ok) return showMessage(PASTE_TITLE, r.reason);
    set(e === "A" ? { trigA: r.def } : { trigB: r.def });
    if (r.dropped.length) showMessage(PASTE_TITLE, dropText(r.dropped, n()));
  };

  return (
    <div class="trigger-card">
      <div class="dc-row">
        <span class="dc-label">Trigger mode</span>
        <div class="dc-switch" role="group">
          <button classList={{ active: tc().mode === "single" }} onClick={() => set({ mode: "single" })}>
            Single
          </button>
          <button classList={{ active: tc().mode === "normal" }} onClick={() => set({ mode: "normal" })}>
            Normal
          </button>
        </div>
      </div>
      <For each={engines()}>
        {(e) => (
          <button class="trig-engine" data-engine={e} onClick={() => openTriggerEditor(v, e)} onContextMenu={(ev) => menu.open(ev, e)}>
            <span class="trig-engine-title">{`Edit trigger${two() ? " " + e : ""}…`}</span>
            <span class="trig-engine-summary">{summary(defOf(e))}</span>
          </button>
        )}
      </For>
      <Show when={two()}>
        <label class="dc-row">
          <span class="dc-label">Sequence</span>
          <select
            class="trig-sequence"
            value={tc().sequence}
            disabled={tc().trigA.kind === "none" || tc().trigB.kind === "none"}
            onChange={(e) => set({ sequence: e.currentTarget.value as Sequence })}
          >
            <For each={Object.entries(SEQUENCE_LABELS)}>{([k, l]) => <option value={k}>{l.label}</option>}</For>
          </select>
        </label>
      </Show>
      <label class="field check">
        <input type="checkbox" checked={tc().centerOnTrig} onChange={(e) => set({ centerOnTrig: e.currentTarget.checked })} />
        <span>Center view on trigger</span>
      </label>
      <label class="dc-row trig-position">
        <span class="dc-label">Trigger position</span>
        <input
          type="range"
          min={10}
          max={90}
          step={10}
          value={Math.round(tc().position * 100)}
          onInput={(e) => set({ position: Number(e.currentTarget.value) / 100 })}
        />
        <span class="trig-position-value">{`${Math.round(tc().position * 100)}%`}</span>
      </label>
      <Show when={warning()}>
        <div class="hint-warn trig-pretrig">{warning()}</div>
      </Show>
      <Show when={trigOut()}>
        <label class="dc-row">
          <span class="dc-label">Trig out pulse</span>
          <select value={tc().trigOut} onChange={(e) => set({ trigOut: e.currentTarget.value as "high" | "low" })}>
            <option value="high">High pulse (0-1-0)</option>
            <option value="low">Low pulse (1-0-1)</option>
          </select>
        </label>
      </Show>
      <RecapLines lines={recap(tc(), two(), trigOut(), summary)} />
      <menu.Menu
        items={(engine) => [
          {
            label: "Copy trigger configuration",
            action: () => copyTrigger({ def: defOf(engine), labels: Object.fromEntries(v.conn.channels().map((c) => [c.index, label(c.index)])) }),
          },
          { label: PASTE_TITLE, disabled: triggerClip() === null, action: () => paste(engine) },
        ]}
      />
    </div>
  );
}

function recap(tc: TriggerConfig, two: boolean, trigOut: boolean, summary: (d: TriggerDef) => string): [string, string][] {
  const out: [string, string][] = [["Mode", tc.mode === "normal" ? "Normal" : "Single"]];
  out.push([two ? "Trigger A" : "Trigger", summary(tc.trigA)]);
  if (two) {
    out.push(["Trigger B", summary(tc.trigB)]);
    if (tc.trigA.kind !== "none" && tc.trigB.kind !== "none") out.push(["Sequence", SEQUENCE_LABELS[tc.sequence].label]);
  }
  out.push(["Position", `${Math.round(tc.position * 100)}% pre-trigger`]);
  if (trigOut) out.push(["Trig out", tc.trigOut === "high" ? "High pulse (0-1-0)" : "Low pulse (1-0-1)"]);
  return out;
}

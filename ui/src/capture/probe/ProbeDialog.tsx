// The probe dialog of one port: model, detection threshold and input pulls of its nine channels.
import { For, Show, createSignal } from "solid-js";
import { CancelApply } from "../../kit/CancelApply";
import { DialogFrame } from "../../kit/DialogFrame";
import { createContextMenu } from "../../kit/ContextMenu";
import { useEscape } from "../../kit/useEscape";
import { PROBE_MODELS, PULL_LABELS, probeModel, pullNote, type Pull } from "./probeModels";
import { millivolts, type ThresholdRange } from "./thresholdRange";
import {
  channelsAgree,
  chooseModel,
  commonValue,
  customMarked,
  draftResult,
  openDraft,
  presetMarked,
  setAllPulls,
  setAllThresholds,
  setPull,
  setThreshold,
  type ProbeResult,
} from "./probeDraft";
import { copyProbe, pasteOnto, probeClipboard } from "./probeClipboard";
import { ProbeBadge } from "./ProbeBadge";
import { ThresholdSketch } from "./ThresholdSketch";
import { ThresholdSlider } from "./ThresholdSlider";
import "./probe.css";

export type ProbeDialogProps = {
  portName: string;
  /** The detected model, when the device reports probes. */
  detected: string | null;
  /** Whether this device detects probes at all (a demo device does not). */
  detects: boolean;
  model: string;
  channels: { label: string; color: string }[];
  range: ThresholdRange;
  common: number;
  thresholds: number[];
  pulls: string[];
  onApply: (r: ProbeResult) => void;
  onClose: () => void;
};

export function ProbeDialog(props: ProbeDialogProps) {
  const [d, setD] = createSignal(openDraft(props.model, props.common, props.thresholds, props.pulls, props.channels.length));
  const menu = createContextMenu();
  useEscape(() => props.onClose());
  const model = () => probeModel(d().model) ?? PROBE_MODELS[0];
  const presets = () => props.range.presets;
  const paste = () => {
    const c = probeClipboard();
    if (!c) return;
    const p = pasteOnto(c, d().model, props.channels.length, props.range);
    let next = d();
    p.thresholds.forEach((v, k) => (next = setThreshold(next, k, v)));
    p.pulls.forEach((v, k) => (next = setPull(next, k, v)));
    setD(next);
  };
  const pullButtons = (marked: (p: Pull) => boolean, set: (p: Pull) => void) => (
    <For each={model().pulls}>
      {(p) => (
        <button class="seg" classList={{ marked: marked(p) }} onClick={() => set(p)}>
          {PULL_LABELS[p]}
        </button>
      )}
    </For>
  );
  return (
    <DialogFrame
      title={`Configure ${props.portName}`}
      onClose={props.onClose}
      dialogClass="probe-dialog"
      foot={<CancelApply onApply={() => props.onApply(draftResult(d()))} onClose={props.onClose} />}
    >
      <div class="probe-body" onContextMenu={(e) => menu.open(e)}>
        <div class="probe-models" role="tablist">
          <For each={PROBE_MODELS}>
            {(m) => (
              <button
                class="probe-model"
                role="tab"
                classList={{ marked: d().model === m.name }}
                aria-selected={d().model === m.name}
                onClick={() => setD(chooseModel(d(), m.name))}
              >
                <ProbeBadge absent={props.detects && m.name !== props.detected} title={`Not the probe connected on ${props.portName}`} />
                {m.name}
              </button>
            )}
          </For>
        </div>
        <section class="probe-section">
          <h4>Detection threshold</h4>
          <div class="probe-thr">
            <div class="probe-presets">
              <For each={presets()}>
                {(p) => (
                  <button class="seg" classList={{ marked: presetMarked(d(), p) }} onClick={() => setD(setAllThresholds(d(), p.threshold))}>
                    {`${p.logic}V (thr. ${p.threshold}V)`}
                  </button>
                )}
              </For>
            </div>
            <ThresholdSketch value={commonValue(d())} range={props.range} />
          </div>
          <div class="probe-row" classList={{ marked: !model().perChannel && customMarked(d(), presets()) }}>
            <span class="probe-row-label">{model().perChannel ? "All channels" : "Custom"}</span>
            <ThresholdSlider
              label={model().perChannel ? "All channels" : "Custom"}
              value={commonValue(d())}
              range={props.range}
              dimmed={!channelsAgree(d())}
              onValue={(v) => setD(setAllThresholds(d(), v))}
            />
            <span class="probe-mv">{channelsAgree(d()) ? `${millivolts(commonValue(d()))} mV` : "Per channel"}</span>
          </div>
          <Show when={model().perChannel}>
            <For each={props.channels}>
              {(ch, k) => (
                <div class="probe-row">
                  <span class="probe-row-label" style={{ color: ch.color }}>
                    {ch.label}
                  </span>
                  <ThresholdSlider label={ch.label} value={d().thresholds[k()]} range={props.range} onValue={(v) => setD(setThreshold(d(), k(), v))} />
                  <span class="probe-mv">{`${millivolts(d().thresholds[k()])} mV`}</span>
                </div>
              )}
            </For>
          </Show>
        </section>
        <section class="probe-section">
          <h4>Input pulls</h4>
          <p class="hint">{pullNote(model())}</p>
          <div class="probe-row">
            <span class="probe-row-label">All channels</span>
            <span class="seg-group">
              {pullButtons(
                (p) => d().pulls.every((x) => x === p),
                (p) => setD(setAllPulls(d(), p)),
              )}
            </span>
          </div>
          <For each={props.channels}>
            {(ch, k) => (
              <div class="probe-row" data-channel={k()}>
                <span class="probe-row-label" style={{ color: ch.color }}>
                  {ch.label}
                </span>
                <span class="seg-group">
                  {pullButtons(
                    (p) => d().pulls[k()] === p,
                    (p) => setD(setPull(d(), k(), p)),
                  )}
                </span>
              </div>
            )}
          </For>
        </section>
      </div>
      <menu.Menu
        items={() => [
          { label: "Copy configuration", action: () => copyProbe({ model: d().model, thresholds: d().thresholds, pulls: d().pulls }) },
          { label: "Paste configuration", action: paste, disabled: !probeClipboard() },
        ]}
      />
    </DialogFrame>
  );
}

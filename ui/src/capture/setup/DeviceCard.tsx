// The dock's "Device" card: how the tab's device samples, and the recap.
import { For, Show, createSignal } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { Select } from "../../kit/Combo";
import { formatSamplesShort } from "../../format/quantity";
import {
  hasSignalGenerator,
  logicLevelGroups,
  memorySize,
  probePorts,
  sampleDepths,
  sampleRates,
  stateClockChannels,
  type DeviceConfig,
  type Operation,
} from "../../viewmodel/deviceConfig";
import { chooseOperation } from "./memoryFit";
import { MemoryDialog } from "./MemoryDialog";
import { deviceSection, probeAbsentOn } from "./sections";
import { lengthChoices, lengthLabel, memorySummary, durationOf, rateChoices, rateLabel, recapLines, formatRate, polarityLabel } from "./setupTexts";
import { channelLabelOf } from "./channelLabels";
import { DeviceInfoButton } from "./deviceInfo";
import { RecapLines } from "./RecapLines";
import "./setup.css";

const OPERATIONS: { op: Operation; label: string; title: string }[] = [
  { op: "capture", label: "Capture", title: "The channels read; the whole memory holds the capture" },
  { op: "generation", label: "Generation", title: "The channels set as outputs replay the data on screen; nothing is captured" },
  { op: "mixed", label: "Mixed", title: "Replays and captures at once, the memory split between the two" },
];

export function DeviceCard(props: { view: WorkspaceView }) {
  const v = props.view;
  const caps = () => v.conn.device.capabilities();
  const dc = () => v.deviceConfig[0]();
  const set = (patch: Partial<DeviceConfig>) => v.deviceConfig[1]({ ...dc(), ...patch });
  const label = (i: number) => channelLabelOf(v, i);
  const state = () => dc().mode === "state";
  const clocks = () => stateClockChannels(caps());
  const rates = () => sampleRates(caps());
  const memory = () => memorySize(caps(), dc().samples);
  const [memoryOpen, setMemoryOpen] = createSignal(false);
  return (
    <div class="device-card">
      <div class="dc-section">Sampling parameters</div>
      <Show when={clocks().length > 0}>
        <div class="dc-switch" role="group">
          <button classList={{ active: !state() }} onClick={() => set({ mode: "timing" })}>
            Timing mode
          </button>
          <button classList={{ active: state() }} onClick={() => set({ mode: "state" })}>
            State mode
          </button>
        </div>
      </Show>
      <Show
        when={state()}
        fallback={
          <Show
            when={rates().length > 1}
            fallback={
              <Show when={rates().length === 1}>
                <div class="hint dc-hint">{`${formatRate(rates()[0])} fixed internal clock`}</div>
              </Show>
            }
          >
            <div class="dc-row dc-rate">
              <span class="dc-label">Sample rate</span>
              <Select
                value={String(dc().sampleRate)}
                options={rateChoices(rates(), dc().sampleRate).map((r) => ({ value: String(r), label: rateLabel(r) }))}
                onChange={(x) => set({ sampleRate: Number(x) })}
              />
            </div>
          </Show>
        }
      >
        <Show
          when={clocks().length > 1}
          fallback={<div class="hint dc-hint">{`External clock on ${dc().stateClockChannel !== null ? label(dc().stateClockChannel!) : "—"}`}</div>}
        >
          <div class="dc-row">
            <span class="dc-label">Clock on channel</span>
            <Select
              value={String(dc().stateClockChannel)}
              options={clocks().map((c) => ({ value: String(c), label: label(c), warn: clockWarning(v, c) }))}
              onChange={(x) => set({ stateClockChannel: Number(x) })}
            />
          </div>
        </Show>
        <div class="dc-row">
          <span class="dc-label">Clock polarity</span>
          <Select
            value={dc().stateEdge}
            options={(["rising", "falling", "dual"] as const).map((e) => ({ value: e, label: polarityLabel(e) }))}
            onChange={(x) => set({ stateEdge: x as DeviceConfig["stateEdge"] })}
          />
        </div>
      </Show>
      <Show when={hasSignalGenerator(caps())} fallback={<LengthField view={v} />}>
        <div class="dc-row">
          <span class="dc-label">Mode</span>
          <div class="dc-switch" role="group">
            <For each={OPERATIONS}>
              {(o) => (
                <button
                  classList={{ active: dc().operation === o.op }}
                  title={o.title}
                  onClick={() => v.deviceConfig[1](chooseOperation(dc(), o.op, memory()))}
                >
                  {o.label}
                </button>
              )}
            </For>
          </div>
        </div>
        <div class="dc-row" title="Memory configuration">
          <span class="dc-label">Memory</span>
          <button
            class="memory-btn"
            title={`Memory configuration: ${memorySummary(dc())} of ${durationOf(memory(), dc().sampleRate)} (${formatSamplesShort(memory())})`}
            onClick={() => setMemoryOpen(true)}
          >
            <span>{memorySummary(dc())}</span>
            <MemoryBar dc={dc()} memory={memory()} />
          </button>
        </div>
      </Show>
      <Show
        when={probePorts(caps()).length > 0}
        fallback={
          <For each={logicLevelGroups(caps())}>
            {(group, i) => (
              <div class="dc-row dc-level">
                <span class="dc-label">{group}</span>
                <LevelSelect view={v} index={i()} />
              </div>
            )}
          </For>
        }
      >
        <div class="dc-section">Probes configuration</div>
        {deviceSection("probes")?.(v)}
      </Show>
      <Show when={caps().channel_io && deviceSection("io")}>
        <div class="dc-section">Inputs / outputs</div>
        {deviceSection("io")!(v)}
      </Show>
      <Show when={caps().industrial_inputs.length > 0 && deviceSection("industrial")}>
        <div class="dc-section">Industrial inputs</div>
        {deviceSection("industrial")!(v)}
      </Show>
      <Recap view={v} />
      <DeviceInfoButton view={v} />
      <Show when={memoryOpen()}>
        <MemoryDialog
          operation={dc().operation}
          memory={memory()}
          sampleRate={dc().sampleRate}
          capture={dc().samples}
          generator={dc().generatorSamples}
          loop={dc().generatorLoop}
          onClose={() => setMemoryOpen(false)}
          onApply={(p, loop) => {
            setMemoryOpen(false);
            const cur = dc();
            v.deviceConfig[1]({
              ...cur,
              generatorSamples: p.generator,
              generatorLoop: loop,
              samples: cur.operation === "generation" ? cur.samples : p.capture,
            });
          }}
        />
      </Show>
    </div>
  );
}

function clockWarning(v: WorkspaceView, channel: number): string | undefined {
  const absent = probeAbsentOn(v, channel);
  if (absent === null) return undefined;
  return `${absent || "That probe"} is not connected: no clock edge can reach ${channelLabelOf(v, channel)}.`;
}

function LevelSelect(props: { view: WorkspaceView; index: number }) {
  const v = props.view;
  const levels = () => v.conn.device.capabilities().logic_levels.filter((l): l is number => l !== null);
  const dc = () => v.deviceConfig[0]();
  return (
    <Select
      value={String(dc().logicLevels[props.index])}
      options={levels().map((l) => ({ value: String(l), label: `${l}V` }))}
      onChange={(x) => {
        const next = [...dc().logicLevels];
        next[props.index] = Number(x);
        v.deviceConfig[1]({ ...dc(), logicLevels: next });
      }}
    />
  );
}

/** The capture length: one of the device's depths, or the current length when it is none of them. */
function LengthField(props: { view: WorkspaceView }) {
  const v = props.view;
  const dc = () => v.deviceConfig[0]();
  const choices = () => lengthChoices(sampleDepths(v.conn.device.capabilities()), dc().samples);
  return (
    <div class="dc-row dc-length">
      <span class="dc-label">Capture length</span>
      <Select
        value={String(dc().samples)}
        options={choices().map((d) => ({ value: String(d), label: lengthLabel(d, dc().sampleRate, dc().mode === "state") }))}
        onChange={(x) => v.deviceConfig[1]({ ...dc(), samples: Number(x) })}
      />
    </div>
  );
}

function MemoryBar(props: { dc: DeviceConfig; memory: number }) {
  const pct = (n: number) => (props.memory > 0 ? (100 * n) / props.memory : 0);
  const cap = () => (props.dc.operation === "generation" ? 0 : props.dc.samples);
  return (
    <span class="memory-bar">
      <span class="memory-cap" style={{ width: `${pct(cap())}%` }} />
      <span class="memory-gen" style={{ width: `${pct(props.dc.generatorSamples)}%` }} />
    </span>
  );
}

function Recap(props: { view: WorkspaceView }) {
  const v = props.view;
  const lines = () =>
    recapLines({
      deviceName: v.conn.capture.deviceName || v.name,
      dc: v.deviceConfig[0](),
      caps: v.conn.device.capabilities(),
      label: (i) => channelLabelOf(v, i),
    });
  return <RecapLines lines={lines()} />;
}

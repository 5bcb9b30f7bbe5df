// One open workspace: a small capture bar, the waveform and the status line.
import { Show, createSignal, type JSX } from "solid-js";
import type { WorkspaceView } from "../waveform/workspaceView";
import { Waveform } from "../waveform/Waveform";
import { WorkspaceProvider } from "../stores/context";
import { formatSamplesShort } from "../format/quantity";
import { parseCount } from "../format/parse";
import { StatusBar } from "../status/StatusBar";
import { tabInputs } from "../capture/probe/tabInputs";
import { startCaptureRequest } from "../capture/setup/startRequest";

export function WorkspaceTab(props: { view: WorkspaceView; below?: JSX.Element; shown?: () => boolean }) {
  const v = props.view;
  const [samplesText, setSamplesText] = createSignal("1M");
  const samples = () => Math.round(parseCount(samplesText()));
  const run = () => {
    const n = samples();
    if (!(n > 0)) return;
    tabInputs(v);
    const { type: _, ...req } = startCaptureRequest(v.deviceConfig[0](), v.triggerConfig[0](), v.conn.capabilities(), v.probeModels[0]());
    v.runCapture({ ...req, samples: n });
  };
  return (
    <WorkspaceProvider view={v}>
      <div class="center-col">
        <div class="capture-bar">
          <Show
            when={v.isCapturing()}
            fallback={
              <button class="ok-btn" disabled={!v.conn.connected() || !(samples() > 0)} onClick={run}>
                Start capture
              </button>
            }
          >
            <button class="ghost-btn danger" onClick={() => v.stopCapture()}>
              Stop
            </button>
          </Show>
          <label class="hint">
            Samples{" "}
            <input
              class="capture-samples"
              value={samplesText()}
              size={8}
              onInput={(e) => setSamplesText(e.currentTarget.value)}
              classList={{ invalid: !(samples() > 0) }}
            />
          </label>
          <span class="hint capture-state" data-state={v.captureState[0]()}>
            {v.captureState[0]()}
          </span>
          <Show when={v.lastSample[0]() > 0}>
            <span class="hint">{formatSamplesShort(v.lastSample[0]()) + " captured"}</span>
          </Show>
        </div>
        <Waveform view={v} shown={props.shown} />
        {props.below}
        <StatusBar view={v} />
      </div>
    </WorkspaceProvider>
  );
}

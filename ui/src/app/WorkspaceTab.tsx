// One open workspace: a small capture bar, the waveform and the status line.
import { Show, createEffect, createSignal, on, type JSX } from "solid-js";
import type { WorkspaceView } from "../waveform/workspaceView";
import { Waveform } from "../waveform/Waveform";
import { WorkspaceProvider } from "../stores/context";
import { formatSamplesShort } from "../format/quantity";
import { parseCount } from "../format/parse";
import { StatusBar } from "../status/StatusBar";
import { showMessage } from "./notice";

export function WorkspaceTab(props: { view: WorkspaceView; below?: JSX.Element; shown?: () => boolean }) {
  const v = props.view;
  const [samplesText, setSamplesText] = createSignal("1M");
  const samples = () => Math.round(parseCount(samplesText()));
  // A refused capture says why: the view moved for the run, so silence would pass for a capture
  // (a tab loaded from a file has no device and can never capture).
  createEffect(
    on(v.captureRefusal[0], (r) => {
      if (!r) return;
      showMessage("Cannot start the capture", r.reason);
      v.captureRefusal[1](null);
    }),
  );
  const run = () => {
    const n = samples();
    if (!(n > 0)) return;
    v.runCapture({ samples: n, sample_rate: v.conn.sampleRate, mode: "timing", operation: "capture" });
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

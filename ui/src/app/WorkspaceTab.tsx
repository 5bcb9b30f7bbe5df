// One open workspace: a small capture bar, the waveform and the status line.
import { Show, type JSX } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { Waveform } from "../waveform/Waveform";
import { WorkspaceProvider } from "../viewmodel/context";
import { formatSamplesShort } from "../format/quantity";
import { StatusBar } from "../status/StatusBar";
import { useCaptureSetup } from "../capture/setup/useCaptureSetup";
import { TriggerEditorHost } from "../capture/trigger/TriggerEditorHost";

export function WorkspaceTab(props: { view: WorkspaceView; below?: JSX.Element; shown?: () => boolean }) {
  const v = props.view;
  useCaptureSetup(v);
  return (
    <WorkspaceProvider view={v}>
      <div class="center-col">
        <div class="capture-bar">
          <span class="hint capture-state" data-state={v.capture.captureState[0]()}>
            {v.capture.captureState[0]()}
          </span>
          <Show when={v.capture.lastSample[0]() > 0}>
            <span class="hint" classList={{ "preview-shown": v.conn.generation.previewShown() }}>
              {formatSamplesShort(v.capture.lastSample[0]()) + (v.conn.generation.previewShown() ? " of pattern preview shown, not a capture" : " captured")}
            </span>
          </Show>
        </div>
        <Waveform view={v} shown={props.shown} />
        {props.below}
        <StatusBar view={v} />
      </div>
      <TriggerEditorHost view={v} />
    </WorkspaceProvider>
  );
}

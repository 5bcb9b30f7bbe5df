// The Device card's input rows (probes, inputs / outputs, industrial inputs)
// and the dialogs they open, for a tab and its input settings.
import { Show } from "solid-js";
import type { WorkspaceView } from "../../waveform/workspaceView";
import type { InputSettingsAccess } from "../probe/inputSettings";
import { ProbeRows } from "../probe/ProbeRows";
import { ProbeDialogHost } from "../probe/ProbeDialogHost";
import { ProbeBadge } from "../probe/ProbeBadge";
import { editorState } from "./editorState";
import { channelLooks, ioCapsOf, tabIoCheck } from "./ioInputs";
import { IoDialogHost } from "./IoDialogHost";
import { IndustrialButton, readIndustrialInputs } from "./IndustrialPopup";
import "./io.css";

export function openIoEditor(view: WorkspaceView): void {
  editorState(view).io[1](true);
}

export function InputRows(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  const v = props.view;
  const caps = () => v.conn.capabilities();
  const hasProbes = () => Array.isArray(caps().probes) && (caps().probes as unknown[]).length > 0;
  const industrial = () => readIndustrialInputs(caps().industrial_inputs);
  const problem = () => tabIoCheck(v, props.access.get());
  const groupName = () => {
    const g = caps().logic_level_groups;
    return Array.isArray(g) && typeof g[0] === "string" ? g[0] : "Channels";
  };
  return (
    <>
      <Show when={hasProbes()}>
        <ProbeRows view={v} access={props.access} />
      </Show>
      <Show when={ioCapsOf(v)}>
        <div class="editor-rows io-rows">
          <h5>Inputs / outputs</h5>
          <div class="editor-row">
            <span class="editor-row-label">{groupName()}</span>
            <ProbeBadge absent={problem() !== null} title={problem() ?? undefined} />
            <button class="editor-btn" title="Direction and termination of each channel" onClick={() => openIoEditor(v)}>
              Configure…
            </button>
          </div>
        </div>
      </Show>
      <Show when={industrial().length > 0}>
        <div class="editor-rows ind-rows">
          <h5>Industrial inputs</h5>
          <div class="editor-row">
            <span class="editor-row-label" />
            <IndustrialButton
              inputs={industrial()}
              labels={channelLooks(v).map((c) => c.label)}
              settings={props.access.get().industrialInputs}
              onChange={(i, s) => {
                const cur = props.access.get();
                const list = industrial().map((_, k) => cur.industrialInputs[k] ?? { enabled: false, termination: "hi-z" });
                list[i] = s;
                props.access.set({ ...cur, industrialInputs: list });
              }}
            />
          </div>
        </div>
      </Show>
    </>
  );
}

/** The probe and input/output dialogs a tab asked for; mount once per tab. */
export function InputDialogs(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  return (
    <>
      <ProbeDialogHost view={props.view} access={props.access} />
      <IoDialogHost view={props.view} access={props.access} />
    </>
  );
}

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

const groupNameOf = (v: WorkspaceView) => {
  const g = v.conn.capabilities().logic_level_groups;
  return Array.isArray(g) && typeof g[0] === "string" ? g[0] : "Channels";
};

/** The probe ports and their models. */
export function ProbeSection(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  return <ProbeRows view={props.view} access={props.access} />;
}

/** The channels' directions and terminations: one row opening the input/output dialog. */
export function IoSection(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  const v = props.view;
  const problem = () => tabIoCheck(v, props.access.get());
  return (
    <div class="editor-row">
      <span class="editor-row-label">{groupNameOf(v)}</span>
      <ProbeBadge absent={problem() !== null} title={problem() ?? undefined} />
      <button class="editor-btn" title="Direction and termination of each channel" onClick={() => openIoEditor(v)}>
        Configure…
      </button>
    </div>
  );
}

/** The industrial inputs' pop-up. */
export function IndustrialSection(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  const v = props.view;
  const industrial = () => readIndustrialInputs(v.conn.capabilities().industrial_inputs);
  return (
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
  );
}

/** All three sections with their headings, for a Device card of their own. */
export function InputRows(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  const v = props.view;
  const caps = () => v.conn.capabilities();
  const hasProbes = () => Array.isArray(caps().probes) && (caps().probes as unknown[]).length > 0;
  return (
    <>
      <Show when={hasProbes()}>
        <ProbeSection view={v} access={props.access} />
      </Show>
      <Show when={ioCapsOf(v)}>
        <div class="editor-rows io-rows">
          <h5>Inputs / outputs</h5>
          <IoSection view={v} access={props.access} />
        </div>
      </Show>
      <Show when={readIndustrialInputs(caps().industrial_inputs).length > 0}>
        <div class="editor-rows ind-rows">
          <h5>Industrial inputs</h5>
          <IndustrialSection view={v} access={props.access} />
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

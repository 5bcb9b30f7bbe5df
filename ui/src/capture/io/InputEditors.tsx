// The Device card's input/output and industrial-input rows.
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import type { InputSettingsAccess } from "../probe/inputSettings";
import { ProbeBadge } from "../probe/ProbeBadge";
import { editorState } from "./editorState";
import { channelLooks, tabIoCheck } from "./ioInputs";
import { IndustrialButton } from "./IndustrialPopup";
import "./io.css";

export function openIoEditor(view: WorkspaceView): void {
  editorState(view).io[1](true);
}

export function IoRow(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  const v = props.view;
  const problem = () => tabIoCheck(v, props.access.get());
  const groupName = () => {
    const g = v.conn.device.capabilities().logic_level_groups;
    return Array.isArray(g) && typeof g[0] === "string" ? g[0] : "Channels";
  };
  return (
    <div class="editor-row io-rows">
      <span class="editor-row-label">{groupName()}</span>
      <ProbeBadge absent={problem() !== null} title={problem() ?? undefined} />
      <button class="editor-btn" title="Direction and termination of each channel" onClick={() => openIoEditor(v)}>
        Configure…
      </button>
    </div>
  );
}

export function IndustrialRow(props: { view: WorkspaceView; access: InputSettingsAccess }) {
  const v = props.view;
  const industrial = () => v.conn.device.capabilities().industrial_inputs;
  return (
    <div class="editor-row ind-rows">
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

// The capture dialogs' places in the frame: the Export card, the device list
// the probe rows read, and, while no capture set-up card fills the Device
// slot, a Device card holding the input editors and "Device info…".
import type { HwDevice } from "../server/control";
import { panelOf, registerPanel } from "../shell/panels";
import type { WorkspaceView } from "../waveform/workspaceView";
import { registerExportCard } from "./export/ExportCard";
import { DeviceInfoButton } from "./info/DeviceInfoButton";
import { InputDialogs, InputRows } from "./io/InputEditors";
import { provideHwDevices } from "./probe/detectedProbes";
import { tabInputs } from "./probe/tabInputs";

function DeviceEditorsCard(props: { view: WorkspaceView }) {
  const access = () => tabInputs(props.view);
  return (
    <div class="device-editors">
      <InputRows view={props.view} access={access()} />
      <InputDialogs view={props.view} access={access()} />
      <div class="editor-row">
        <span class="editor-row-label" />
        <DeviceInfoButton view={props.view} />
      </div>
    </div>
  );
}

export function registerCaptureDialogs(hwDevices: () => HwDevice[]): void {
  provideHwDevices(hwDevices);
  registerExportCard();
  if (!panelOf("device")) registerPanel({ key: "device", title: "Device", render: (v) => <DeviceEditorsCard view={v} /> }, "card");
}

// The capture dialogs' places in the frame: the Export card, the device list
// the probe rows read, and, while no capture set-up card fills the Device
// slot, a Device card holding the input editors and "Device info…".
import type { HwDevice } from "../server/control";
import { panelOf, registerPanel } from "../shell/panels";
import type { WorkspaceView } from "../waveform/workspaceView";
import { registerExportCard } from "./export/ExportCard";
import { DeviceInfoButton } from "./info/DeviceInfoButton";
import { InputDialogs, InputRows, IndustrialSection, IoSection, ProbeSection, openIoEditor } from "./io/InputEditors";
import { IoDialogHost } from "./io/IoDialogHost";
import { editorState } from "./io/editorState";
import { tabIoCheck } from "./io/ioInputs";
import { ProbeDialogHost } from "./probe/ProbeDialogHost";
import { detectedProbes, provideHwDevices } from "./probe/detectedProbes";
import { portNames } from "./probe/probePorts";
import { probeStartProblem } from "./probe/startCheck";
import { tabInputs } from "./probe/tabInputs";
import { DeviceInfoDialog } from "./info/DeviceInfoDialog";
import { tabDeviceReader } from "./info/DeviceInfoButton";
import { registerDeviceInfoDialog, registerDeviceSection, registerStartCheck } from "./setup/sections";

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

/** The editors' places in the capture set-up card, and their checks in its start flow. */
function registerSetupParts(): void {
  registerDeviceSection("probes", (v) => (
    <>
      <ProbeSection view={v} access={tabInputs(v)} />
      <ProbeDialogHost view={v} access={tabInputs(v)} />
    </>
  ));
  registerDeviceSection("io", (v) => (
    <div class="editor-rows io-rows">
      <IoSection view={v} access={tabInputs(v)} />
      <IoDialogHost view={v} access={tabInputs(v)} />
    </div>
  ));
  registerDeviceSection("industrial", (v) => (
    <div class="editor-rows ind-rows">
      <IndustrialSection view={v} access={tabInputs(v)} />
    </div>
  ));
  registerDeviceInfoDialog((v, onClose) => <DeviceInfoDialog reader={tabDeviceReader(v)} onClose={onClose} />);
  registerStartCheck("probes", (v) => {
    const names = portNames(v);
    const p = probeStartProblem(names, detectedProbes(v.conn.deviceId), v.probeModels[0]());
    if (!p) return null;
    return {
      text: p.text,
      action: p.configure ? { label: `Configure ${names[p.port]}`, run: () => editorState(v).probe[1]({ port: p.port, detectedFirst: true }) } : undefined,
    };
  });
  registerStartCheck("io", (v) => {
    const problem = tabIoCheck(v, tabInputs(v).get());
    return problem ? { text: problem + ".", action: { label: "Configure inputs / outputs", run: () => openIoEditor(v) } } : null;
  });
}

export function registerCaptureDialogs(hwDevices: () => HwDevice[]): void {
  provideHwDevices(hwDevices);
  registerExportCard();
  registerSetupParts();
  if (!panelOf("device")) registerPanel({ key: "device", title: "Device", render: (v) => <DeviceEditorsCard view={v} /> }, "card");
}

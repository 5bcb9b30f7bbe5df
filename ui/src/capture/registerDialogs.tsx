// The capture dialogs' places in the frame: the Device card's probe,
// input/output and industrial sections with their start checks, the probe
// presence the card and trigger editor read, the device information dialog,
// and the Export card.
import type { HwDevice } from "../control/control";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { registerDeviceInfoDialog, registerDeviceSection, registerProbePresence, registerStartCheck } from "./setup/sections";
import { registerExportCard } from "./export/ExportCard";
import { DeviceInfoDialog } from "./info/DeviceInfoDialog";
import { tabDeviceReader } from "./info/deviceReader";
import { IndustrialRow, IoRow, openIoEditor } from "./io/InputEditors";
import { IoDialogHost } from "./io/IoDialogHost";
import { tabIoCheck } from "./io/ioInputs";
import { detectedProbes, provideHwDevices } from "./probe/detectedProbes";
import { ProbeRows, openProbeEditor } from "./probe/ProbeRows";
import { ProbeDialogHost } from "./probe/ProbeDialogHost";
import { CHANNELS_PER_PORT } from "./probe/probeModels";
import { portNames } from "./probe/probePorts";
import { probeStartProblem } from "./probe/startCheck";
import { tabInputs } from "./probe/tabInputs";

/** The port's name when the channel sits behind a port of a detecting device that carries no probe. */
export function absentProbeOn(view: WorkspaceView, channel: number): string | null {
  const detected = detectedProbes(view.conn.deviceId);
  const names = portNames(view);
  const port = Math.floor(channel / CHANNELS_PER_PORT);
  if (!detected || port >= names.length || detected[port]) return null;
  return names[port];
}

export function registerCaptureDialogs(hwDevices: () => HwDevice[]): void {
  provideHwDevices(hwDevices);
  registerExportCard();
  registerDeviceSection("probes", (v) => (
    <>
      <ProbeRows view={v} access={tabInputs(v)} />
      <ProbeDialogHost view={v} access={tabInputs(v)} />
    </>
  ));
  registerDeviceSection("io", (v) => (
    <>
      <IoRow view={v} access={tabInputs(v)} />
      <IoDialogHost view={v} access={tabInputs(v)} />
    </>
  ));
  registerDeviceSection("industrial", (v) => <IndustrialRow view={v} access={tabInputs(v)} />);
  registerStartCheck("probes", (v) => {
    const p = probeStartProblem(portNames(v), detectedProbes(v.conn.deviceId), v.probeModels[0]());
    if (!p) return null;
    const port = portNames(v)[p.port];
    return p.configure ? { text: p.text, action: { label: `Configure ${port}`, run: () => openProbeEditor(v, p.port, true) } } : { text: p.text };
  });
  registerStartCheck("io", (v) => {
    const problem = tabIoCheck(v, tabInputs(v).get());
    return problem ? { text: problem + ".", action: { label: "Configure inputs / outputs", run: () => openIoEditor(v) } } : null;
  });
  registerProbePresence(absentProbeOn);
  registerDeviceInfoDialog((v, onClose) => <DeviceInfoDialog reader={tabDeviceReader(v)} onClose={onClose} />);
}

// What the device information dialog reads through a tab's connection.
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import type { DeviceReader } from "./DeviceInfoDialog";

export function tabDeviceReader(view: WorkspaceView): DeviceReader {
  return {
    connected: () => view.conn.open,
    deviceInfo: () => view.conn.device.deviceInfo(),
    firmwareStatus: () => view.conn.device.firmwareStatus(),
    updateFirmware: (force) => view.conn.device.updateFirmware(force),
  };
}

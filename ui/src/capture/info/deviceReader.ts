// What the device information dialog reads through a tab's connection.
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import type { DeviceReader } from "./DeviceInfoDialog";

export function tabDeviceReader(view: WorkspaceView): DeviceReader {
  return {
    connected: () => view.conn.open,
    deviceInfo: () => view.conn.deviceInfo(),
    firmwareStatus: () => view.conn.firmwareStatus(),
    updateFirmware: (force) => view.conn.updateFirmware(force),
  };
}

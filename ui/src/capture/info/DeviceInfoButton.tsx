// "Device info…" of the Device card, and the dialog it opens for the tab.
import { Show, createSignal } from "solid-js";
import type { WorkspaceView } from "../../waveform/workspaceView";
import { DeviceInfoDialog, type DeviceReader } from "./DeviceInfoDialog";

export function tabDeviceReader(view: WorkspaceView): DeviceReader {
  return {
    connected: () => view.conn.open,
    deviceInfo: () => view.conn.deviceInfo(),
    firmwareStatus: () => view.conn.firmwareStatus(),
    updateFirmware: (force) => view.conn.updateFirmware(force),
  };
}

export function DeviceInfoButton(props: { view: WorkspaceView }) {
  const [open, setOpen] = createSignal(false);
  return (
    <>
      <button class="editor-btn device-info-btn" title="Versions, temperatures and health of this tab's device" onClick={() => setOpen(true)}>
        Device info…
      </button>
      <Show when={open()}>
        <DeviceInfoDialog reader={tabDeviceReader(props.view)} onClose={() => setOpen(false)} />
      </Show>
    </>
  );
}

// The device information and firmware status as the dialog shows them, and its texts.
import type { DeviceInfo, FirmwareStatus } from "../../stores/device";

export type { DeviceInfo, FirmwareStatus } from "../../stores/device";
export { unreadFirmware, unreadInfo } from "../../stores/device";

export const NOT_CONNECTED_INFO = "This tab is not connected to the server, so no device can be read.";
export const NOT_CONNECTED_FIRMWARE = "This tab is not connected to the server, so no firmware can be checked.";
export const REFLASH_WARNING = "Every image is written again, even the ones the device already has, and the device restarts. Do not unplug it while it runs.";

export function firmwareText(f: FirmwareStatus): string {
  if (f.state === "up_to_date") return f.release ? `up to date (${f.release})` : "up to date";
  if (f.state === "update_available")
    return (
      "update available: " +
      f.images
        .filter((i) => !i.up_to_date)
        .map((i) => i.label)
        .join(", ")
    );
  return "unknown";
}

/** What "Copy to clipboard" puts on the clipboard. */
export function infoClipboardText(info: DeviceInfo): string {
  const lines = info.rows.map((r) => `${r.label}: ${r.value}`);
  if (info.error) lines.push(info.error);
  return lines.join("\n");
}

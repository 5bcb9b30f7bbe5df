// What a tab's dot, the status bar and the dock show of its device.
import { deviceStateLabel } from "./deviceLabels";

export const ACTIVE_CAPTURE_STATES = new Set([
  "preparing",
  "recovering",
  "configuring",
  "purging",
  "pretrigger",
  "waiting_trigger",
  "sampling",
  "downloading",
  "parsing",
  "aborting",
]);

export type TabDevice = { deviceId: string; state: string };

/**
 * The device state of `tab` among `all` open tabs; `listed` holds the serials
 * of the current device list and `booting` those it marks booting.
 */
export function tabDeviceState(tab: TabDevice, all: readonly TabDevice[], listed: ReadonlySet<string>, booting: ReadonlySet<string>): string {
  const own = tab.state;
  if (own === "offline") return "offline";
  const hw = tab.deviceId.startsWith("hw:");
  const serial = tab.deviceId.slice(3);
  if (hw && all.some((t) => t !== tab && t.deviceId === tab.deviceId && ACTIVE_CAPTURE_STATES.has(t.state))) return "busy";
  if (hw && !listed.has(serial) && !ACTIVE_CAPTURE_STATES.has(own)) return "offline";
  if ((own === "idle" || own === "done") && hw && booting.has(serial)) return "booting";
  return own;
}

/** The home page's status of a connected device by serial: its tabs' capture, booting, or ready. */
export function hwDeviceStatus(serial: string, tabs: readonly TabDevice[], booting: boolean): { text: string; color: string } {
  const mine = tabs.filter((t) => t.deviceId === "hw:" + serial);
  const capturing = mine.find((t) => ACTIVE_CAPTURE_STATES.has(t.state));
  if (capturing) return deviceStateLabel(capturing.state);
  if (booting) return deviceStateLabel("booting");
  return { text: mine.length > 0 ? "Ready (also open in another tab)" : "Ready", color: "--ok-hi" };
}

// The device information and firmware status as the dialog reads them, and its texts.
export type InfoRow = { label: string; value: string; healthy: boolean | null; dim: boolean };
export type DeviceInfo = { serial: string; model: string; error: string | null; rows: InfoRow[] };
export type FirmwareImage = { kind: string; label: string; upToDate: boolean };
export type FirmwareState = "up_to_date" | "update_available" | "unknown";
export type FirmwareStatus = { serial: string; model: string; release: string; state: FirmwareState; images: FirmwareImage[]; error: string | null };

export const NOT_CONNECTED_INFO = "This tab is not connected to the server, so no device can be read.";
export const NOT_CONNECTED_FIRMWARE = "This tab is not connected to the server, so no firmware can be checked.";
export const REFLASH_WARNING = "Every image is written again, even the ones the device already has, and the device restarts. Do not unplug it while it runs.";

const str = (v: unknown) => (typeof v === "string" ? v : "");
const obj = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const isObj = (v: unknown) => !!v && typeof v === "object" && !Array.isArray(v);
const list = (v: unknown) => (Array.isArray(v) ? v.filter(isObj).map(obj) : []);

export function readDeviceInfo(v: unknown): DeviceInfo {
  const m = obj(v);
  return {
    serial: str(m.serial),
    model: str(m.model),
    error: typeof m.error === "string" ? m.error : null,
    rows: list(m.rows).map((r) => ({
      label: str(r.label),
      value: str(r.value),
      healthy: typeof r.healthy === "boolean" ? r.healthy : null,
      dim: r.dim === true,
    })),
  };
}

export function readFirmwareStatus(v: unknown): FirmwareStatus {
  const m = obj(v);
  const state = m.state === "up_to_date" || m.state === "update_available" ? m.state : "unknown";
  return {
    serial: str(m.serial),
    model: str(m.model),
    release: str(m.release),
    state,
    images: list(m.images).map((i) => ({ kind: str(i.kind), label: str(i.label), upToDate: i.up_to_date === true })),
    error: typeof m.error === "string" ? m.error : null,
  };
}

export function firmwareText(f: FirmwareStatus): string {
  if (f.state === "up_to_date") return f.release ? `up to date (${f.release})` : "up to date";
  if (f.state === "update_available")
    return (
      "update available: " +
      f.images
        .filter((i) => !i.upToDate)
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

// The profile a tab of a device id starts from: a demo id's row, or a hardware serial's model.
import { PROFILES, ProfileDevice } from "../devices/profiles";
import type { HwDevice } from "../control/control";

export function deviceProfile(deviceId: string, hw: HwDevice[], displayName?: string): ProfileDevice | null {
  if (deviceId.startsWith("hw:")) {
    const d = hw.find((x) => x.serial === deviceId.slice(3));
    const p = d?.model ? PROFILES[d.model] : undefined;
    return p ? new ProfileDevice(p, displayName || d?.description) : null;
  }
  const p = PROFILES[deviceId];
  return p ? new ProfileDevice(p, displayName) : null;
}

/** A tab name from a file path: its base name without a trailing ".quarv". */
export function fileTabName(path: string): string {
  const base = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
  return base.replace(/\.quarv$/i, "");
}

/** The tab asked for by the page URL: `ws` names the device, `attach` a positive workspace id. */
export function urlTab(search: string): { deviceId: string; attach: number | null } | null {
  const q = new URLSearchParams(search);
  const ws = q.get("ws");
  if (!ws) return null;
  const n = Number(q.get("attach") ?? "");
  return { deviceId: ws, attach: Number.isInteger(n) && n > 0 ? n : null };
}

export const LIST_VIEWS = ["packets", "hex", "raw", "measures", "markers", "log"] as const;

export function viewWindowKey(search: string): string | null {
  const v = new URLSearchParams(search).get("view");
  return v !== null && (LIST_VIEWS as readonly string[]).includes(v) ? v : null;
}

/** The panel the window came from (`home` of the address): "right", else "bottom". */
export const homePanel = (search: string) => (new URLSearchParams(search).get("home") === "right" ? "right" : "bottom");

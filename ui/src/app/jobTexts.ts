// Texts and figures of the job progress dialogs.
import type { FirmwareStatus } from "../stores/device";

export const percent = (done: number, total: number) => Math.round((100 * done) / Math.max(total, 1));

export function exportTitle(phase: string, error: string | null): string {
  if (phase === "running") return "Exporting to CSV";
  if (phase === "done") return "Export successful";
  return error === "cancelled" ? "Export cancelled" : "Export failed";
}

export function firmwareTitle(phase: string): string {
  return phase === "running" ? "Updating the device firmware" : phase === "done" ? "Firmware updated" : "Firmware update failed";
}

export const ioTitle = (op: string) => (op === "save" ? "Saving workspace" : op === "load" ? "Opening workspace" : "Applying the overlay");

/** The labels of the images that are not up to date. */
export function staleImages(offer: Pick<FirmwareStatus, "images">): string[] {
  return offer.images.filter((i) => !i.up_to_date).map((i) => i.label);
}

// Texts and figures of the job progress dialogs.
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
export function staleImages(offer: Record<string, unknown>): string[] {
  const images = Array.isArray(offer.images) ? offer.images : [];
  return images.flatMap((i) =>
    i && typeof i === "object" && (i as { up_to_date?: unknown }).up_to_date !== true ? [String((i as { label?: unknown }).label ?? "")] : [],
  );
}

// A signal builder's row as the card shows it.
import type { BuilderInstanceInfo } from "../../protocol/wire.gen";

export type BuilderRow = { id: number; fileName: string; name: string; channels: number[]; status: string; error: string | null };

export function readBuilders(list: readonly BuilderInstanceInfo[]): BuilderRow[] {
  return list.map((b) => ({ id: b.instance_id, fileName: b.file_name, name: b.name, channels: b.channels, status: b.status, error: b.error }));
}

/** The state text: building, failed, nothing written, or the labels of what it wrote. */
export function builderStateText(b: BuilderRow, labelOf: (ch: number) => string): string {
  if (b.status === "building") return "Building…";
  if (b.status === "error") return "Failed";
  if (b.channels.length === 0) return "Nothing built";
  return b.channels.map(labelOf).join(", ");
}

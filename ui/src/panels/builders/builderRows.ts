// A signal builder's row as the card shows it.
import { isArr, isNum, isObj, num, str } from "../../protocol/check";

export type BuilderRow = { id: number; fileName: string; name: string; channels: number[]; status: string; error: string | null };

export function readBuilders(list: unknown[]): BuilderRow[] {
  return list.filter(isObj).map((b) => ({
    id: num(b.instance_id, -1),
    fileName: str(b.file_name) ?? "",
    name: str(b.name) ?? "",
    channels: isArr(b.channels) ? b.channels.filter(isNum) : [],
    status: str(b.status) ?? "built",
    error: str(b.error),
  }));
}

/** The state text: building, failed, nothing written, or the labels of what it wrote. */
export function builderStateText(b: BuilderRow, labelOf: (ch: number) => string): string {
  if (b.status === "building") return "Building…";
  if (b.status === "error") return "Failed";
  if (b.channels.length === 0) return "Nothing built";
  return b.channels.map(labelOf).join(", ");
}

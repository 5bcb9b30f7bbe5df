// What a decoder row shows: its second line, whether it runs, and its bar.
import type { DecodeProgress } from "../../stores/decoders";

export const isRunning = (p: DecodeProgress | undefined): boolean => !!p && !p.done;

/** With progress, the item counts; without, the script's file name. */
export function decoderSubline(p: DecodeProgress | undefined, fileName: string): string {
  if (!p) return fileName;
  return p.sub_items > 0 ? `${p.items} items · ${p.sub_items} pre-decoded` : `${p.items} items`;
}

export type Bar = { kind: "none" } | { kind: "chase" } | { kind: "fill"; percent: number; done: boolean };

/** An endless bar while it decodes during a capture; otherwise its percentage (at least 4 while it runs). */
export function decoderBar(p: DecodeProgress | undefined, capturing: boolean): Bar {
  if (!p) return { kind: "none" };
  if (!p.done && capturing) return { kind: "chase" };
  return { kind: "fill", percent: Math.max(p.progress, p.done ? 0 : 4), done: p.done };
}

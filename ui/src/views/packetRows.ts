// A row of the Packet View, and the colours of its cells.
import { themePalette } from "../theme/themes";
import { readableColour } from "./packetModel";
import type { PacketRow as WirePacketRow } from "../protocol/wire.gen";

/** A packet row at list position `pos`, with its absolute row `index`. */
export type PacketRow = WirePacketRow & { pos: number; index: number };

export const samePacket = (a: PacketRow, b: PacketRow) =>
  a.pos === b.pos && a.index === b.index && a.start === b.start && a.end === b.end && a.title === b.title && a.content === b.content && a.root === b.root;

const colourCache = new Map<string, ReturnType<typeof readableColour>>();
let cacheBg1 = "";
/** The colours of a cell the server coloured, cached until the theme's background changes. */
export function cellColour(text: string) {
  if (!text) return null;
  const p = themePalette();
  if (p.bg1 !== cacheBg1) {
    colourCache.clear();
    cacheBg1 = p.bg1;
  }
  if (!colourCache.has(text)) colourCache.set(text, readableColour(text, p.bg1, p.textInvert));
  return colourCache.get(text) ?? null;
}

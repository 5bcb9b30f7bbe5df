// A row of the Packet View as the page reads it from the server, and the colours of its cells.
import { themePalette } from "../theme/themes";
import { readableColour } from "./packetModel";

export type PacketRow = {
  pos: number;
  index: number;
  instance_id: number;
  root: boolean;
  channel: number;
  start: number;
  end: number;
  title: string;
  content: string;
  title_bg: string;
  content_bg: string;
};

const str = (v: unknown) => (typeof v === "string" ? v : "");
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

/** A row as the server sends it, at list position `pos` and absolute row `index`. */
export function readPacketRow(x: Record<string, unknown>, pos: number, index: number): PacketRow {
  return {
    pos,
    index,
    instance_id: Number(x.instance_id) || 0,
    root: x.root === true,
    channel: Number(x.channel) || 0,
    start: Number(x.start) || 0,
    end: Number(x.end) || 0,
    title: str(x.title),
    content: str(x.content),
    title_bg: str(x.title_bg),
    content_bg: str(x.content_bg),
  };
}

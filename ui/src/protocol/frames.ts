// Binary reply frames: u32 magic, u32 request id, then the payload of the
// request's kind. The header names no kind, so the link tells frames apart
// by the kind of the request that waits under the id.

export const FRAME_MAGIC = 0x51564c36; // "QVL6"
export const FRAME_HEADER = 8;

export type FrameHeader = { id: number; payload: Uint8Array };

/** The id and payload of a frame; null for one shorter than its header or with another magic. */
export function readFrame(bytes: Uint8Array): FrameHeader | null {
  if (bytes.length < FRAME_HEADER) return null;
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (dv.getUint32(0, true) !== FRAME_MAGIC) return null;
  return { id: dv.getUint32(4, true), payload: bytes.subarray(FRAME_HEADER) };
}

/** What a frame request expects back, for the request table and tile statistics. */
export type FrameKind = "tile" | "vac_tile" | "items" | "hex_page" | "transitions";

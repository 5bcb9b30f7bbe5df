// Whether a pattern script just added is also offered as a decoder.
import type { DecoderInstanceInfo } from "../../protocol/wire.gen";
import type { LibraryScript } from "../../scripts";

/** The script's name when it decodes and no decoder of the tab uses its file; else null. */
export function decoderTooName(library: LibraryScript[], fileName: string, decoders: readonly DecoderInstanceInfo[]): string | null {
  const s = library.find((x) => x.file_name === fileName);
  if (!s || !s.capabilities.decode) return null;
  if (decoders.some((d) => d.file_name === fileName)) return null;
  return s.name;
}

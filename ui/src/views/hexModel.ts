// The Hex View's model: search patterns, the cells of a dump row, and the
// colours of a channel's bytes.
export const HEX_ROW_H = 22;
export const BYTES_PER_ROW = 16;

/** The bytes a search text stands for: hex digit pairs (a last odd digit dropped), or the text's UTF-8. */
export function searchPattern(text: string, hexMode: boolean): number[] {
  if (!hexMode) return [...new TextEncoder().encode(text)];
  const digits = text.replace(/0x/gi, "").replace(/[^0-9a-f]/gi, "");
  const out: number[] = [];
  for (let i = 0; i + 1 < digits.length; i += 2) out.push(parseInt(digits.slice(i, i + 2), 16));
  return out;
}

export type HexByte = { index: number; byte: number; channel: number; start: number; end: number };
export type HexCell = { kind: "byte"; b: HexByte; vis: boolean } | { kind: "ghost" | "empty" };
export type HexRow = { index: number; cells: HexCell[] };

export const offsetText = (byteIndex: number) => byteIndex.toString(16).toUpperCase().padStart(6, "0");
export const byteText = (b: number) => b.toString(16).toUpperCase().padStart(2, "0");
export const charText = (b: number) => (b >= 32 && b <= 126 ? String.fromCharCode(b) : "·");

export function hexRow(row: number, total: number, held: (i: number) => HexByte | undefined, visible: (b: HexByte) => boolean): HexRow {
  const cells: HexCell[] = [];
  for (let c = 0; c < BYTES_PER_ROW; c++) {
    const i = row * BYTES_PER_ROW + c;
    if (i >= total) cells.push({ kind: "empty" });
    else {
      const b = held(i);
      cells.push(b ? { kind: "byte", b, vis: visible(b) } : { kind: "ghost" });
    }
  }
  return { index: row, cells };
}

const sameCell = (a: HexCell, b: HexCell) =>
  a.kind === b.kind &&
  (a.kind !== "byte" ||
    (b.kind === "byte" && a.vis === b.vis && a.b.byte === b.b.byte && a.b.channel === b.b.channel && a.b.start === b.b.start && a.b.end === b.b.end));

export const sameHexRow = (a: HexRow, b: HexRow) => a.index === b.index && a.cells.every((c, i) => sameCell(c, b.cells[i]));

/** Hue (degrees) and saturation (percent) of #rrggbb, both to the nearest integer; null for another form. */
export function hueSat(color: string): [number, number] | null {
  const m = /^#([0-9a-f]{6})$/i.exec(color.trim());
  if (!m) return null;
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return [0, 0];
  const s = d / (1 - Math.abs(2 * l - 1));
  let h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  h *= 60;
  if (h < 0) h += 360;
  return [Math.round(h), Math.round(s * 100)];
}

export type ByteColours = { bg: string; fg: string; bgVis: string; fgVis: string };

export function byteColours(color: string): ByteColours | null {
  const hs = hueSat(color);
  if (!hs) return null;
  const [h, s] = hs;
  return {
    bg: `hsl(${h}, ${Math.min(s, 55)}%, 20%)`,
    fg: `hsl(${h}, ${Math.min(s, 70)}%, 80%)`,
    bgVis: `hsl(${h}, ${Math.min(s, 55)}%, 33%)`,
    fgVis: `hsl(${h}, ${Math.min(s, 75)}%, 92%)`,
  };
}

/** Where the list scrolls to show a match: null when its row is already wholly in view. */
export function matchScroll(index: number, scrollTop: number, clientH: number): number | null {
  const y = Math.floor(index / BYTES_PER_ROW) * HEX_ROW_H;
  if (y >= scrollTop && y + HEX_ROW_H <= scrollTop + clientH) return null;
  return Math.max(0, y - Math.max(0, clientH / 2 - HEX_ROW_H));
}

export const LAST_INDEX = 9007199254740991;

/** Searches run strictly one after another; a failing one does not block the line. */
export class SearchQueue {
  private readonly jobs: (() => Promise<void>)[] = [];
  private running = false;

  push(job: () => Promise<void>): void {
    this.jobs.push(job);
    void this.pump();
  }

  get idle(): boolean {
    return !this.running && this.jobs.length === 0;
  }

  private async pump(): Promise<void> {
    if (this.running) return;
    this.running = true;
    while (this.jobs.length > 0) {
      const job = this.jobs.shift()!;
      try {
        await job();
      } catch {
        // The next search still runs.
      }
    }
    this.running = false;
  }
}

// Colours through the canvas colour parser: anything that is not #rrggbb afterwards gets the fallback.
let parser: CanvasRenderingContext2D | null = null;

export function canvasHex(c: string, fallback: string): string {
  parser ??= document.createElement("canvas").getContext("2d");
  if (!parser) return /^#[0-9a-f]{6}$/i.test(c) ? c.toLowerCase() : fallback;
  parser.fillStyle = "#000001";
  parser.fillStyle = c;
  const out = String(parser.fillStyle);
  if (out === "#000001" && c.trim().toLowerCase() !== "#000001") return fallback;
  return /^#[0-9a-f]{6}$/i.test(out) ? out.toLowerCase() : fallback;
}

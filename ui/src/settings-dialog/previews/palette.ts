// The palette a preview draws with: the staged theme's when one is given, else the page's.
import { drawingPalette, paletteOf, themeCounter, type Palette } from "../../theme/themes";

export function drawingPaletteFor(theme?: string): Palette {
  themeCounter();
  return theme ? paletteOf(theme) : drawingPalette();
}

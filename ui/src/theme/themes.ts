// Colour themes: the document's `data-theme`, the palette read for drawing, colour helpers.
import { createSignal } from "solid-js";
import { settings } from "../settings/settings";
import { onWindowLink, postWindowLink } from "../settings/windowLink";

export const THEMES: ReadonlyArray<{ id: string; label: string; scheme: "dark" | "light" }> = [
  { id: "dark", label: "Dark", scheme: "dark" },
  { id: "light", label: "Light", scheme: "light" },
  { id: "slate", label: "Slate", scheme: "dark" },
  { id: "graphite", label: "Graphite", scheme: "dark" },
  { id: "twilight", label: "Twilight", scheme: "dark" },
  { id: "glacier", label: "Glacier", scheme: "dark" },
  { id: "midnight", label: "Midnight", scheme: "dark" },
  { id: "mauve", label: "Mauve", scheme: "dark" },
  { id: "umber", label: "Umber", scheme: "dark" },
  { id: "ember", label: "Ember", scheme: "dark" },
  { id: "marine", label: "Marine", scheme: "dark" },
  { id: "paper", label: "Paper", scheme: "light" },
  { id: "porcelain", label: "Porcelain", scheme: "light" },
  { id: "parchment", label: "Parchment", scheme: "light" },
  { id: "sandstone", label: "Sandstone", scheme: "light" },
];

const PALETTE_KEYS = [
  "bgVoid",
  "bg0",
  "bg1",
  "border",
  "text",
  "textHi",
  "textDim",
  "textInvert",
  "accent",
  "accentText",
  "idle",
  "ok",
  "okHi",
  "warn",
  "warnHi",
  "err",
  "errHi",
  "marker",
  "trigger",
  "overlayDraw",
  "overlayEdge",
  "overlayGrid",
  "markerInk",
  "markerText",
  "glowEdge",
  "waveRow",
  "waveRowAlt",
  "waveVoid",
  "waveSep",
  "itemPlain",
  "itemPlainFill",
  "itemOkFill",
  "itemWarn",
  "itemWarnFill",
  "itemErrFill",
  "phaseConfig",
  "phaseArmed",
  "phaseSampling",
  "phaseDownload",
  "phaseParse",
  "inkRgb",
  "shadeRgb",
  "glowRgb",
] as const;

export type Palette = Record<(typeof PALETTE_KEYS)[number], string>;

const dashed = (k: string) => "--" + k.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase()).replace(/(\D)(\d)/g, "$1-$2");

let varCache = new Map<string, string>();
let paletteCache: Palette | null = null;
let otherPalettes = new Map<string, Palette>();
const [themeCounter, setThemeCounter] = createSignal(0);
export { themeCounter };

function currentTheme(): string {
  return document.documentElement.getAttribute("data-theme") ?? "dark";
}

export function applyTheme(id: string): void {
  document.documentElement.setAttribute("data-theme", id);
  varCache = new Map();
  paletteCache = null;
  otherPalettes = new Map();
}

function readPalette(style: CSSStyleDeclaration): Palette {
  const p = {} as Palette;
  for (const k of PALETTE_KEYS) p[k] = style.getPropertyValue(dashed(k)).trim();
  return p;
}

export function cssVar(name: string): string {
  let v = varCache.get(name);
  if (v === undefined) {
    v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    varCache.set(name, v);
  }
  return v;
}

export function themePalette(): Palette {
  if (!paletteCache) paletteCache = readPalette(getComputedStyle(document.documentElement));
  return paletteCache;
}

export function paletteOf(id: string): Palette {
  if (id === currentTheme()) return themePalette();
  let p = otherPalettes.get(id);
  if (!p) {
    const el = document.createElement("div");
    el.setAttribute("data-theme", id);
    el.style.display = "none";
    document.body.append(el);
    p = readPalette(getComputedStyle(el));
    el.remove();
    otherPalettes.set(id, p);
  }
  return p;
}

/** The palette drawing uses: the light theme's in printer-friendly mode. */
export function drawingPalette(): Palette {
  return settings().printerFriendly.get() ? paletteOf("light") : themePalette();
}

export function setTheme(id: string): void {
  settings().theme.set(id);
  applyTheme(id);
  setThemeCounter((n) => n + 1);
  postWindowLink("appearance", { theme: id });
}

export function setPrinterFriendly(on: boolean): void {
  settings().printerFriendly.set(on);
  setThemeCounter((n) => n + 1);
}

/** A theme changed in another window: take it without posting again. */
export function listenForThemeChanges(onStaged?: (id: string) => void): void {
  onWindowLink("appearance", (payload) => {
    const id = (payload as { theme?: unknown })?.theme;
    if (typeof id !== "string" || id === settings().theme.get()) return;
    settings().theme.set(id);
    onStaged?.(id);
    applyTheme(id);
    setThemeCounter((n) => n + 1);
  });
}

export function hexRgb(hex: string): [number, number, number] {
  let h = hex.trim().replace(/^#/, "");
  if (h.length === 3) h = [...h].map((c) => c + c).join("");
  const n = parseInt(h.slice(0, 6), 16);
  if (!/^[0-9a-fA-F]{6}$/.test(h) || Number.isNaN(n)) return [0, 0, 0];
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

export function rgba(hex: string, alpha: number): string {
  const [r, g, b] = hexRgb(hex);
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

export const inkRgba = (alpha: number) => `rgba(${drawingPalette().inkRgb}, ${alpha})`;
export const shadeRgba = (alpha: number) => `rgba(${drawingPalette().shadeRgb}, ${alpha})`;
export const glowRgba = (alpha: number) => `rgba(${drawingPalette().glowRgb}, ${alpha})`;

export function glRgb(hex: string): [number, number, number] {
  const [r, g, b] = hexRgb(hex);
  return [r / 255, g / 255, b / 255];
}

export function luminance(hex: string): number {
  const [r, g, b] = glRgb(hex);
  return 0.299 * r + 0.587 * g + 0.114 * b;
}

/** Bright colours scaled down to luminance 0.34 on a light background. */
export function dimForWhite(color: string, background: string): string {
  const l = luminance(color);
  if (luminance(background) < 0.5 || l <= 0.34) return color;
  const k = 0.34 / l;
  return (
    "#" +
    hexRgb(color)
      .map((c) =>
        Math.round(c * k)
          .toString(16)
          .padStart(2, "0"),
      )
      .join("")
  );
}

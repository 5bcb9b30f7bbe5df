// The two questions the save flow asks before writing; the root shows them.
import { createSignal } from "solid-js";

export type OverlayAnswer = "apply" | "without" | "cancel";
export type LegacyAnswer = "overwrite" | "copy" | "cancel";

type Asked<A> = { resolve: (a: A) => void; path?: string } | null;

const [overlayPrompt, setOverlayPrompt] = createSignal<Asked<OverlayAnswer>>(null);
const [legacyPrompt, setLegacyPrompt] = createSignal<Asked<LegacyAnswer>>(null);
export { overlayPrompt, legacyPrompt };

/** Apply the overlay being drawn before saving? A question still open is cancelled first. */
export function askApplyOverlay(): Promise<OverlayAnswer> {
  overlayPrompt()?.resolve("cancel");
  return new Promise((resolve) => setOverlayPrompt({ resolve }));
}

/** Overwrite a file of the older format, or save a copy? */
export function askOverwriteLegacy(path: string): Promise<LegacyAnswer> {
  legacyPrompt()?.resolve("cancel");
  return new Promise((resolve) => setLegacyPrompt({ resolve, path }));
}

export function answerOverlay(a: "confirm" | "other" | "cancel"): void {
  const p = overlayPrompt();
  setOverlayPrompt(null);
  p?.resolve(a === "confirm" ? "apply" : a === "other" ? "without" : "cancel");
}

export function answerLegacy(a: "confirm" | "other" | "cancel"): void {
  const p = legacyPrompt();
  setLegacyPrompt(null);
  p?.resolve(a === "confirm" ? "overwrite" : a === "other" ? "copy" : "cancel");
}

export const OVERLAY_PROMPT = {
  title: "Apply overlay before saving?",
  message:
    "The signal overlay being drawn is not written to the file. Applying it rewrites the channels it covers; saving without it keeps the captured signals and leaves the drawing open.",
  confirm: "Apply and save",
  cancel: "Save without",
};

export const legacyPromptTexts = (path: string) => ({
  title: "Overwrite the Quarvel 5 file?",
  message: `${path} was written by Quarvel 5. Saving over it writes this version's format, which Quarvel 5 cannot open. Saving a copy leaves the original file as it is.`,
  confirm: "Overwrite",
  cancel: "Save a copy...",
});

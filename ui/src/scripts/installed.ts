// The library's scripts as the server lists them (`scripts`), and the six
// capabilities a script header can declare.
import type { LibraryScriptInfo, ScriptCaps } from "../protocol/wire.gen";

export type Caps = ScriptCaps;
export type CapKey = keyof Caps;

/** The capabilities in the order they are shown, with the entry point that provides each. */
export const CAPABILITIES: readonly { key: CapKey; label: string; entry: string }[] = [
  { key: "decode", label: "Decode", entry: "on_decode_signals" },
  { key: "demo", label: "Demo signals", entry: "on_build_demo_signals" },
  { key: "builder", label: "Signal builder", entry: "on_build_signals" },
  { key: "trigger", label: "Trigger", entry: "on_build_trigger" },
  { key: "pattern", label: "Pattern generator", entry: "on_pattern_generate" },
  { key: "builder_object", label: "Builder object", entry: "Quarvel.BuilderObject" },
];

/** A script of the library, as the `scripts` message lists it. */
export type LibraryScript = LibraryScriptInfo;

export const byName = (a: { name: string }, b: { name: string }): number => a.name.localeCompare(b.name);

/** A chip's tooltip: the entry point and whether the script provides it. */
export const capTitle = (entry: string, on: boolean): string => `${entry}: ${on ? "provided" : "not provided"}`;

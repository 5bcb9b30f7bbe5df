// The library's scripts as the server lists them (`scripts`), and the six
// capabilities a script header can declare.
import { isObj, isStr } from "../protocol/check";

export type CapKey = "decode" | "demo" | "builder" | "trigger" | "pattern" | "builder_object";
export type Caps = Record<CapKey, boolean>;

/** The capabilities in the order they are shown, with the entry point that provides each. */
export const CAPABILITIES: readonly { key: CapKey; label: string; entry: string }[] = [
  { key: "decode", label: "Decode", entry: "on_decode_signals" },
  { key: "demo", label: "Demo signals", entry: "on_build_demo_signals" },
  { key: "builder", label: "Signal builder", entry: "on_build_signals" },
  { key: "trigger", label: "Trigger", entry: "on_build_trigger" },
  { key: "pattern", label: "Pattern generator", entry: "on_pattern_generate" },
  { key: "builder_object", label: "Builder object", entry: "Quarvel.BuilderObject" },
];

export type LibraryScript = {
  fileName: string;
  name: string;
  version: string;
  author: string;
  description: string;
  helpUrl: string;
  caps: Caps;
  originUrl: string;
  modified: boolean;
  fileAccess: boolean;
};

const text = (v: unknown): string => (isStr(v) ? v : "");

export function readCaps(v: unknown): Caps {
  const o = isObj(v) ? v : {};
  return Object.fromEntries(CAPABILITIES.map((c) => [c.key, o[c.key] === true])) as Caps;
}

export function readLibrary(list: unknown[]): LibraryScript[] {
  return list.filter(isObj).flatMap((e) =>
    isStr(e.file_name) && e.file_name
      ? [
          {
            fileName: e.file_name,
            name: text(e.name) || e.file_name,
            version: text(e.version),
            author: text(e.author),
            description: text(e.description),
            helpUrl: text(e.help_url),
            caps: readCaps(e.capabilities),
            originUrl: text(e.origin_url),
            modified: e.modified === true,
            fileAccess: e.file_access === true,
          },
        ]
      : [],
  );
}

export const byName = (a: { name: string }, b: { name: string }): number => a.name.localeCompare(b.name);

/** A chip's tooltip: the entry point and whether the script provides it. */
export const capTitle = (entry: string, on: boolean): string => `${entry}: ${on ? "provided" : "not provided"}`;

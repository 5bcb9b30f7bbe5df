// What the script manager needs of the server and the tab, what its operations answer, and a script's details.
import type { Accessor } from "solid-js";
import { isObj } from "../protocol/check";
import type { SyncInfo } from "./catalogue";
import type { Caps } from "./installed";
import type { ScriptOp } from "../protocol/controlMessages";

export type OpResult = { error: string; affected: unknown[]; skipped_modified: unknown[]; failed: unknown[] };

/** What the manager needs of the control connection and the current tab. */
export type ManagerDeps = {
  scripts: Accessor<unknown[]>;
  onlineScripts: Accessor<unknown[]>;
  onlineError: Accessor<string>;
  scriptSync: Accessor<SyncInfo>;
  scriptOperation: (msg: ScriptOp) => Promise<OpResult>;
  scriptDetails: (fileName: string | null, url: string | null) => Promise<{ details: unknown; error: string }>;
  scriptUsage: () => Promise<unknown[]>;
  askOnlineScripts: (refresh?: boolean) => void;
  syncScripts: () => void;
  /** The current tab's decoders, and how to relaunch one. */
  decoders: () => { instanceId: number; fileName: string }[];
  relaunchDecoder: (instanceId: number) => void;
  /** The editor to ask for: null for the server's choice. */
  editor: () => string | null;
};

export type Details = {
  fileName: string;
  path: string;
  url: string;
  name: string;
  version: string;
  author: string;
  description: string;
  helpUrl: string;
  releaseNotes: string;
  caps: Caps;
};

export type Sheet =
  | { kind: "confirm"; title: string; text: string; confirm: string; danger: boolean; run: () => void }
  | { kind: "prompt"; title: string; label: string; value: string; hint: string; confirm: string; run: (value: string) => void }
  | { kind: "new" };

export type NewScript = { file_name: string; name: string; author: string; author_url: string; description: string; capabilities: Caps };

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** A script's details as the server sends them; null for none. */
export function readDetails(v: unknown): Details | null {
  if (!isObj(v)) return null;
  const caps = isObj(v.capabilities) ? v.capabilities : {};
  return {
    fileName: text(v.file_name),
    path: text(v.path),
    url: text(v.url),
    name: text(v.name),
    version: text(v.version),
    author: text(v.author),
    description: text(v.description),
    helpUrl: text(v.help_url),
    releaseNotes: text(v.release_notes),
    caps: Object.fromEntries(["decode", "demo", "builder", "trigger", "pattern", "builder_object"].map((k) => [k, caps[k] === true])) as Caps,
  };
}

// What the script manager needs of the server and the tab, what its operations answer, and a script's details.
import type { Accessor } from "solid-js";
import type { LibraryScriptInfo, OnlineScriptEntry, ScriptDetailInfo, ScriptUsageEntry } from "../protocol/wire.gen";
import type { SyncInfo } from "./catalogue";
import type { Caps } from "./installed";
import type { ScriptOp } from "../protocol/controlMessages";

export type OpResult = { error: string; affected: string[]; skipped_modified: string[]; failed: string[] };

/** What the manager needs of the control connection and the current tab. */
export type ManagerDeps = {
  scripts: Accessor<LibraryScriptInfo[]>;
  onlineScripts: Accessor<OnlineScriptEntry[]>;
  onlineError: Accessor<string>;
  scriptSync: Accessor<SyncInfo>;
  scriptOperation: (msg: ScriptOp) => Promise<OpResult>;
  scriptDetails: (fileName: string | null, url: string | null) => Promise<{ details: ScriptDetailInfo | null; error: string }>;
  scriptUsage: () => Promise<ScriptUsageEntry[]>;
  askOnlineScripts: (refresh?: boolean) => void;
  syncScripts: () => void;
  /** The current tab's decoders, and how to relaunch one. */
  decoders: () => { instanceId: number; fileName: string }[];
  relaunchDecoder: (instanceId: number) => void;
  /** The editor to ask for: null for the server's choice. */
  editor: () => string | null;
};

export type Details = ScriptDetailInfo;

export type Sheet =
  | { kind: "confirm"; title: string; text: string; confirm: string; danger: boolean; run: () => void }
  | { kind: "prompt"; title: string; label: string; value: string; hint: string; confirm: string; run: (value: string) => void }
  | { kind: "new" };

export type NewScript = { file_name: string; name: string; author: string; author_url: string; description: string; capabilities: Caps };

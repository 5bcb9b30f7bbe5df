// The state the server pushes to every page window, with the wire's keys, and a
// check for each message: one with a field of the wrong type is not applied.
import { isArr, isBool, isNum, isObj, isStr, messageCheck, type Json } from "./check";
import type { HwDevice } from "./controlTypes";

export type ServerInfoMsg = { type: "server_info"; protocol: number; version: string; commit: string; date: string; script_api: number; sdk: string };
export type HwDevicesMsg = { type: "hw_devices"; id?: number | null; devices: HwDevice[]; monitor_active: boolean; demo: string[] };
export type LibraryScriptInfo = Json & { file_name: string; file_access: boolean };
export type ScriptsMsg = { type: "scripts"; scripts: LibraryScriptInfo[]; library_dir: string; library_dir_pinned: boolean; vscode_path?: string | null };
export type ScriptFileAccessRequestMsg = { type: "script_file_access_request"; file_name: string; path: string };
export type ScriptSyncMsg = {
  type: "script_sync";
  status: "started" | "offline" | "done";
  downloaded: number;
  updated: number;
  skipped: number;
  failed: number;
  error?: string | null;
};
export type OnlineScriptsMsg = { type: "online_scripts"; id: number; scripts: Json[]; error?: string | null };
export type AutosaveStateMsg = { type: "autosave_state"; enabled: boolean; interval_s: number; max_mb: number; dir: string; recovered: Json[] };
export type ProxyStateMsg = {
  type: "proxy_state";
  mode: "direct" | "system" | "manual";
  host: string;
  port: number;
  user: string;
  has_password: boolean;
  effective?: string | null;
  note?: string | null;
};
export type CrashStateMsg = { type: "crash_state"; crashes: Json[]; log_dir: string; can_send_report: boolean };

export type ControlPush =
  ServerInfoMsg | HwDevicesMsg | ScriptsMsg | ScriptFileAccessRequestMsg | ScriptSyncMsg | OnlineScriptsMsg | AutosaveStateMsg | ProxyStateMsg | CrashStateMsg;

const objects = (x: unknown) => isArr(x) && x.every(isObj);
const oneOf =
  (...values: string[]) =>
  (x: unknown) =>
    isStr(x) && values.includes(x);
const hwDevice = (d: unknown) =>
  isObj(d) &&
  isStr(d.serial) &&
  isStr(d.description) &&
  isStr(d.model) &&
  isBool(d.booting) &&
  isArr(d.probes) &&
  d.probes.every((p) => p === null || isStr(p));

export const isServerInfoMsg = messageCheck<ServerInfoMsg>("server_info", {
  protocol: isNum,
  version: isStr,
  commit: isStr,
  date: isStr,
  script_api: isNum,
  sdk: isStr,
});
export const isHwDevicesMsg = messageCheck<HwDevicesMsg>(
  "hw_devices",
  { devices: (v) => isArr(v) && v.every(hwDevice), monitor_active: isBool, demo: (v) => isArr(v) && v.every(isStr) },
  { id: isNum },
);
export const isScriptsMsg = messageCheck<ScriptsMsg>(
  "scripts",
  {
    scripts: (v) => isArr(v) && v.every((e) => isObj(e) && isStr(e.file_name) && isBool(e.file_access)),
    library_dir: isStr,
    library_dir_pinned: isBool,
  },
  { vscode_path: isStr },
);
export const isScriptFileAccessRequestMsg = messageCheck<ScriptFileAccessRequestMsg>("script_file_access_request", { file_name: isStr, path: isStr });
export const isScriptSyncMsg = messageCheck<ScriptSyncMsg>(
  "script_sync",
  { status: oneOf("started", "offline", "done"), downloaded: isNum, updated: isNum, skipped: isNum, failed: isNum },
  { error: isStr },
);
export const isOnlineScriptsMsg = messageCheck<OnlineScriptsMsg>("online_scripts", { id: isNum, scripts: objects }, { error: isStr });
export const isAutosaveStateMsg = messageCheck<AutosaveStateMsg>("autosave_state", {
  enabled: isBool,
  interval_s: isNum,
  max_mb: isNum,
  dir: isStr,
  recovered: objects,
});
export const isProxyStateMsg = messageCheck<ProxyStateMsg>(
  "proxy_state",
  { mode: oneOf("direct", "system", "manual"), host: isStr, port: isNum, user: isStr, has_password: isBool },
  { effective: isStr, note: isStr },
);
export const isCrashStateMsg = messageCheck<CrashStateMsg>("crash_state", { crashes: objects, log_dir: isStr, can_send_report: isBool });

const PUSHES: Record<ControlPush["type"], (x: unknown) => boolean> = {
  server_info: isServerInfoMsg,
  hw_devices: isHwDevicesMsg,
  scripts: isScriptsMsg,
  script_file_access_request: isScriptFileAccessRequestMsg,
  script_sync: isScriptSyncMsg,
  online_scripts: isOnlineScriptsMsg,
  autosave_state: isAutosaveStateMsg,
  proxy_state: isProxyStateMsg,
  crash_state: isCrashStateMsg,
};

/** The state message `m` is; null when it is one with a field of the wrong type; undefined when it is none. */
export function readPush(m: Json): ControlPush | null | undefined {
  const check = Object.hasOwn(PUSHES, String(m.type)) ? PUSHES[m.type as ControlPush["type"]] : undefined;
  if (!check) return undefined;
  return check(m) ? (m as ControlPush) : null;
}

// The state the server pushes to every page window, and its checks: a message
// with a member of the wrong type is not applied.
import type { Json } from "./check";
import {
  isAutosaveStateMsg,
  isCrashStateMsg,
  isHwDevicesMsg,
  isOnlineScriptsMsg,
  isProxyStateMsg,
  isScriptFileAccessRequestMsg,
  isScriptSyncMsg,
  isScriptsMsg,
  isServerInfoMsg,
  type AutosaveStateMsg,
  type CrashStateMsg,
  type HwDevicesMsg,
  type OnlineScriptsMsg,
  type ProxyStateMsg,
  type ScriptFileAccessRequestMsg,
  type ScriptSyncMsg,
  type ScriptsMsg,
  type ServerInfoMsg,
} from "./wire.gen";

export type ControlPush =
  ServerInfoMsg | HwDevicesMsg | ScriptsMsg | ScriptFileAccessRequestMsg | ScriptSyncMsg | OnlineScriptsMsg | AutosaveStateMsg | ProxyStateMsg | CrashStateMsg;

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

/** The state message `m` is; null when it is one with a member of the wrong type; undefined when it is none. */
export function readPush(m: Json): ControlPush | null | undefined {
  const check = Object.hasOwn(PUSHES, String(m.type)) ? PUSHES[m.type as ControlPush["type"]] : undefined;
  if (!check) return undefined;
  return check(m) ? (m as ControlPush) : null;
}

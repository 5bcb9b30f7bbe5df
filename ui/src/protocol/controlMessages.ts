// What the control connection sends, one entry per request tag and its fields,
// and what it takes from the server: any JSON object with a type.
import { isObj, parseJson, type Json } from "./check";

type NoFields = {};

/** The script library's operations, each answered by `script_op_result`. */
export type ScriptOpFields = {
  install_scripts: { urls: string[]; overwrite_modified: boolean };
  delete_scripts: { file_names: string[] };
  rename_script: { file_name: string; new_file_name: string };
  duplicate_script: { file_name: string; new_file_name: string };
  open_script_in_editor: { file_name: string; editor: string | null };
  import_script: { file_name: string; source: string };
  import_script_url: { url: string };
  create_script: { file_name: string; name: string; author: string; author_url: string; description: string; capabilities: unknown };
  set_script_file_access: { file_name: string | null; enabled: boolean };
  set_scripts_dir: { path: string };
};

export type ProxyFields = { mode: string; host: string; port: number; user: string; password?: string };

export type ControlFields = ScriptOpFields & {
  workspace_list: NoFields;
  device_capabilities: { device: string };
  fetch_report: { client: Json };
  send_report: { text: string };
  probe_file: { path: string };
  script_details: { file_name: string | null; url: string | null };
  script_usage: NoFields;
  online_scripts: { refresh: boolean };
  set_autosave: { enabled: boolean; interval_s: number; max_mb: number };
  set_proxy: ProxyFields;
  discard_autosaves: NoFields;
  acknowledge_crashes: NoFields;
  sync_scripts: NoFields;
  close_workspace: { workspace_id: number };
  shutdown: NoFields;
};

export type ControlTag = keyof ControlFields;

/** One message as sent; requests that wait for an answer carry `id`. */
export type ControlMsg = { [K in ControlTag]: { type: K; id?: number } & ControlFields[K] }[ControlTag];

/** A script operation before its id is given. */
export type ScriptOp = { [K in keyof ScriptOpFields]: { type: K } & ScriptOpFields[K] }[keyof ScriptOpFields];

/** What the server sends the control connection; its fields are read where it is applied. */
export type ControlReply = Json & { type: unknown };

/** The message in a text, or null when it is no JSON object. */
export function decodeControlText(text: string): ControlReply | null {
  const v = parseJson(text);
  return isObj(v) ? (v as ControlReply) : null;
}

// The messages that answer the control connection's requests, with the wire's
// keys, which request each answers, and a check for each: an answer that fails
// its check settles its request as an error, never as a half-read answer.
import { isArr, isBool, isNum, isObj, isStr, messageCheck, type Json } from "./check";
import type { ScriptOpFields } from "./controlMessages";
import type { Capabilities, WorkspaceEntry } from "./controlTypes";

export type WorkspacesMsg = { type: "workspaces"; id: number; workspaces: WorkspaceEntry[] };
/** The model's capabilities are written between `device` and `error`; the typed ones may be absent. */
export type CapabilitiesMsg = Partial<Capabilities> & { type: "capabilities"; id: number; device: string; error?: string | null };
export type ScriptOpResultMsg = {
  type: "script_op_result";
  id: number;
  error?: string | null;
  affected: string[];
  skipped_modified: string[];
  failed: string[];
};
export type ScriptDetailsMsg = { type: "script_details"; id: number; details?: Json | null; error?: string | null };
export type ScriptUsageMsg = { type: "script_usage"; id: number; usage: Json[] };
export type ReportTextMsg = { type: "report_text"; id: number; text: string };
export type ReportSentMsg = { type: "report_sent"; id: number; error?: string | null };
export type FileInfoMsg = {
  type: "file_info";
  id: number;
  device: string;
  device_name: string;
  channels: number;
  sample_rate: number;
  requested_samples: number;
  error?: string | null;
};

/** The message that answers each request kind (besides an `error` with its id). */
export type ControlAnswers = {
  workspace_list: WorkspacesMsg;
  device_capabilities: CapabilitiesMsg;
  fetch_report: ReportTextMsg;
  send_report: ReportSentMsg;
  probe_file: FileInfoMsg;
  script_details: ScriptDetailsMsg;
  script_usage: ScriptUsageMsg;
} & { [K in keyof ScriptOpFields]: ScriptOpResultMsg };

export type AskedTag = keyof ControlAnswers;
export type ControlAnswer = ControlAnswers[AskedTag];

const strings = (x: unknown) => isArr(x) && x.every(isStr);
const objects = (x: unknown) => isArr(x) && x.every(isObj);

/** Every answer carries the id of its request. */
const checker = <T extends { type: string }>(tag: T["type"], required: Record<string, (x: unknown) => boolean>, optional = {}) =>
  messageCheck<T>(tag, { id: isNum, ...required }, optional);

export const isWorkspacesMsg = checker<WorkspacesMsg>("workspaces", {
  workspaces: (v) => isArr(v) && v.every((e) => isObj(e) && isNum(e.workspace_id)),
});
const listOf = (ok: (x: unknown) => boolean) => (v: unknown) => isArr(v) && v.every(ok);
export const isCapabilitiesMsg = checker<CapabilitiesMsg>(
  "capabilities",
  { device: isStr },
  // Absent from an older server's answer: the page fills them in.
  {
    error: isStr,
    sample_rates: listOf(isNum),
    industrial_inputs: listOf((e) => isObj(e) && isNum(e.channel) && isStr(e.bus) && isBool(e.termination)),
    differential_pairs: listOf((e) => isObj(e) && isNum(e.first) && isNum(e.second)),
    pattern_generator: isBool,
    signal_generator: isBool,
  },
);
export const isScriptOpResultMsg = checker<ScriptOpResultMsg>(
  "script_op_result",
  { affected: strings, skipped_modified: strings, failed: strings },
  { error: isStr },
);
export const isScriptDetailsMsg = checker<ScriptDetailsMsg>("script_details", {}, { details: isObj, error: isStr });
export const isScriptUsageMsg = checker<ScriptUsageMsg>("script_usage", { usage: objects });
export const isReportTextMsg = checker<ReportTextMsg>("report_text", { text: isStr });
export const isReportSentMsg = checker<ReportSentMsg>("report_sent", {}, { error: isStr });
export const isFileInfoMsg = checker<FileInfoMsg>(
  "file_info",
  { device: isStr, device_name: isStr, channels: isNum, sample_rate: isNum, requested_samples: isNum },
  { error: isStr },
);

/** The answer's tag and check for each request kind. */
export const ANSWERS: { [K in AskedTag]: { tag: ControlAnswers[K]["type"]; check: (x: unknown) => x is ControlAnswers[K] } } = {
  workspace_list: { tag: "workspaces", check: isWorkspacesMsg },
  device_capabilities: { tag: "capabilities", check: isCapabilitiesMsg },
  fetch_report: { tag: "report_text", check: isReportTextMsg },
  send_report: { tag: "report_sent", check: isReportSentMsg },
  probe_file: { tag: "file_info", check: isFileInfoMsg },
  script_details: { tag: "script_details", check: isScriptDetailsMsg },
  script_usage: { tag: "script_usage", check: isScriptUsageMsg },
  install_scripts: { tag: "script_op_result", check: isScriptOpResultMsg },
  delete_scripts: { tag: "script_op_result", check: isScriptOpResultMsg },
  rename_script: { tag: "script_op_result", check: isScriptOpResultMsg },
  duplicate_script: { tag: "script_op_result", check: isScriptOpResultMsg },
  open_script_in_editor: { tag: "script_op_result", check: isScriptOpResultMsg },
  import_script: { tag: "script_op_result", check: isScriptOpResultMsg },
  import_script_url: { tag: "script_op_result", check: isScriptOpResultMsg },
  create_script: { tag: "script_op_result", check: isScriptOpResultMsg },
  set_script_file_access: { tag: "script_op_result", check: isScriptOpResultMsg },
  set_scripts_dir: { tag: "script_op_result", check: isScriptOpResultMsg },
};

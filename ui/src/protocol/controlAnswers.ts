// Which message answers each of the control connection's requests, and its
// check: an answer that fails it settles its request as an error, never as a
// half-read answer.
import type { ScriptOpFields } from "./controlMessages";
import {
  isCapabilitiesMsg,
  isFileInfoMsg,
  isReportSentMsg,
  isReportTextMsg,
  isScriptDetailsMsg,
  isScriptOpResultMsg,
  isScriptUsageMsg,
  isWorkspacesMsg,
  type CapabilitiesMsg,
  type FileInfoMsg,
  type ReportSentMsg,
  type ReportTextMsg,
  type ScriptDetailsMsg,
  type ScriptOpResultMsg,
  type ScriptUsageMsg,
  type WorkspacesMsg,
} from "./wire.gen";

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

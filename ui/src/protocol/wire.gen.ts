// Generated from the server's wire descriptions by server/protocol/wire_ts_gen.cpp: do not edit.
// Regenerate with `cmake --build build --target wire_ts`.
import { isArr, isBool, isNum, isObj, isStr, type Json } from "./check";

// --- Records and enumerations

export type ExportOptions = {
  source: string;
  channels?: number[];
  instances?: number[];
  separator: string;
  decimal_comma?: boolean;
  from_marker?: number | null;
  to_marker?: number | null;
};

export type ClientDiag = { version: string; commit: string; date: string; user_agent?: string; log?: string[] };

export type ProxyMode = "direct" | "system" | "manual";

const ProxyModeTexts: ReadonlySet<unknown> = new Set(["direct", "system", "manual"]);
export const isProxyMode = (x: unknown): x is ProxyMode => ProxyModeTexts.has(x);

export type CaptureRequest = {
  mode?: string | null;
  state_clock_channel?: number | null;
  state_edge?: string | null;
  logic_levels?: number[];
  channel_thresholds?: number[];
  industrial?: IndustrialDesc[];
  pulls?: string[];
  probes?: string[];
  trigger?: TriggerRequest | null;
  operation?: string | null;
  generator_samples?: number | null;
  generator_loop?: boolean | null;
  channel_io?: string[];
  differential?: boolean[];
};

export type IndustrialDesc = { enabled: boolean; termination: string };

export function isIndustrialDesc(x: unknown): x is IndustrialDesc {
  return isObj(x) && isBool(x.enabled) && isStr(x.termination);
}

export type TriggerRequest = { trig_a: TriggerDefDesc; trig_b: TriggerDefDesc; sequence: string; position: number | null; mode?: string };

export function isTriggerRequest(x: unknown): x is TriggerRequest {
  return (
    isObj(x) &&
    isTriggerDefDesc(x.trig_a) &&
    isTriggerDefDesc(x.trig_b) &&
    isStr(x.sequence) &&
    (x.position === null || isNum(x.position)) &&
    (x.mode === undefined || isStr(x.mode))
  );
}

export type TriggerDefDesc = TriggerDefDescNone | TriggerDefDescEdge | TriggerDefDescLogic | TriggerDefDescPulse | TriggerDefDescSteps | TriggerDefDescExt;

export function isTriggerDefDesc(x: unknown): x is TriggerDefDesc {
  return (
    isTriggerDefDescNone(x) ||
    isTriggerDefDescEdge(x) ||
    isTriggerDefDescLogic(x) ||
    isTriggerDefDescPulse(x) ||
    isTriggerDefDescSteps(x) ||
    isTriggerDefDescExt(x)
  );
}

export type TriggerDefDescNone = { kind: "none" };

export function isTriggerDefDescNone(x: unknown): x is TriggerDefDescNone {
  return isObj(x) && x.kind === "none";
}

export type TriggerDefDescEdge = { kind: "edge"; channel: number; edge: string };

export function isTriggerDefDescEdge(x: unknown): x is TriggerDefDescEdge {
  return isObj(x) && x.kind === "edge" && isNum(x.channel) && isStr(x.edge);
}

export type TriggerDefDescLogic = { kind: "logic"; channels: number[] };

export function isTriggerDefDescLogic(x: unknown): x is TriggerDefDescLogic {
  return isObj(x) && x.kind === "logic" && isArr(x.channels) && x.channels.every(isNum);
}

export type TriggerDefDescPulse = { kind: "pulse"; channel: number; polarity: string; min_width?: number | null; max_width?: number | null };

export function isTriggerDefDescPulse(x: unknown): x is TriggerDefDescPulse {
  return (
    isObj(x) &&
    x.kind === "pulse" &&
    isNum(x.channel) &&
    isStr(x.polarity) &&
    (x.min_width === undefined || x.min_width === null || isNum(x.min_width)) &&
    (x.max_width === undefined || x.max_width === null || isNum(x.max_width))
  );
}

export type TriggerDefDescSteps = { kind: "steps"; steps: TrigStepDesc[] };

export function isTriggerDefDescSteps(x: unknown): x is TriggerDefDescSteps {
  return isObj(x) && x.kind === "steps" && isArr(x.steps) && x.steps.every(isTrigStepDesc);
}

export type TrigStepDesc = { cells: string[]; t_min?: number | null; t_max?: number | null };

export function isTrigStepDesc(x: unknown): x is TrigStepDesc {
  return (
    isObj(x) &&
    isArr(x.cells) &&
    x.cells.every(isStr) &&
    (x.t_min === undefined || x.t_min === null || isNum(x.t_min)) &&
    (x.t_max === undefined || x.t_max === null || isNum(x.t_max))
  );
}

export type TriggerDefDescExt = { kind: "ext"; edge: string; impedance: string };

export function isTriggerDefDescExt(x: unknown): x is TriggerDefDescExt {
  return isObj(x) && x.kind === "ext" && isStr(x.edge) && isStr(x.impedance);
}

export type ScriptCaps = { decode: boolean; trigger: boolean; builder: boolean; builder_object: boolean; demo: boolean; pattern: boolean };

export function isScriptCaps(x: unknown): x is ScriptCaps {
  return isObj(x) && isBool(x.decode) && isBool(x.trigger) && isBool(x.builder) && isBool(x.builder_object) && isBool(x.demo) && isBool(x.pattern);
}

export type GuiValue = { id: string; value: string; engineering_value?: string | null };

export type RowFilter = {
  title?: string;
  content?: string;
  sources?: number[];
  channels?: number[];
  from?: number | null;
  to?: number | null;
  dur_min?: number | null;
  dur_max?: number | null;
};

export type ChannelDesc = { name: string; color: string; ch_label: string };

export function isChannelDesc(x: unknown): x is ChannelDesc {
  return isObj(x) && isStr(x.name) && isStr(x.color) && isStr(x.ch_label);
}

export type DeviceInfoRow = { label: string; value: string; healthy: boolean | null; dim: boolean };

export function isDeviceInfoRow(x: unknown): x is DeviceInfoRow {
  return isObj(x) && isStr(x.label) && isStr(x.value) && (x.healthy === null || isBool(x.healthy)) && isBool(x.dim);
}

export type FirmwareState = "up_to_date" | "update_available" | "unknown";

const FirmwareStateTexts: ReadonlySet<unknown> = new Set(["up_to_date", "update_available", "unknown"]);
export const isFirmwareState = (x: unknown): x is FirmwareState => FirmwareStateTexts.has(x);

export type FirmwareImageRow = { kind: string; label: string; up_to_date: boolean };

export function isFirmwareImageRow(x: unknown): x is FirmwareImageRow {
  return isObj(x) && isStr(x.kind) && isStr(x.label) && isBool(x.up_to_date);
}

export type RecoverableAutosave = { path: string; device_name: string; saved_at: string; bytes: number };

export function isRecoverableAutosave(x: unknown): x is RecoverableAutosave {
  return isObj(x) && isStr(x.path) && isStr(x.device_name) && isStr(x.saved_at) && isNum(x.bytes);
}

export type CrashEntry = { when: string; summary: string };

export function isCrashEntry(x: unknown): x is CrashEntry {
  return isObj(x) && isStr(x.when) && isStr(x.summary);
}

export type WorkspaceEntry = {
  workspace_id: number;
  device: string;
  device_name: string;
  state: string;
  last_sample: number;
  sample_rate: number;
  requested_samples: number;
  decoders: number;
  clients: number;
  capturing: boolean;
};

export function isWorkspaceEntry(x: unknown): x is WorkspaceEntry {
  return (
    isObj(x) &&
    isNum(x.workspace_id) &&
    isStr(x.device) &&
    isStr(x.device_name) &&
    isStr(x.state) &&
    isNum(x.last_sample) &&
    isNum(x.sample_rate) &&
    isNum(x.requested_samples) &&
    isNum(x.decoders) &&
    isNum(x.clients) &&
    isBool(x.capturing)
  );
}

export type CaptureSubject = "device" | "trigger" | "probes" | "clock";

const CaptureSubjectTexts: ReadonlySet<unknown> = new Set(["device", "trigger", "probes", "clock"]);
export const isCaptureSubject = (x: unknown): x is CaptureSubject => CaptureSubjectTexts.has(x);

export type ModelCapabilities = {
  sample_rates: number[];
  sample_depths: number[];
  logic_levels: (number | null)[];
  custom_threshold: ThresholdRange | null;
  logic_level_groups: string[];
  probes: string[];
  state_clock_channels: number[];
  default_state_edge: string;
  industrial_inputs: IndustrialInputInfo[];
  channel_pulls: boolean;
  per_channel_threshold: boolean;
  pattern_generator: boolean;
  signal_generator: boolean;
  differential_pairs: DifferentialPair[];
  channel_io: ChannelIoCaps | null;
  pre_trig_limit: PreTrigLimit | null;
  trigger_engines: number;
  can_ext_trig_in: boolean;
  can_ext_trig_out: boolean;
  trig_timing: TrigTiming;
};

export function isModelCapabilities(x: unknown): x is ModelCapabilities {
  return (
    isObj(x) &&
    isArr(x.sample_rates) &&
    x.sample_rates.every(isNum) &&
    isArr(x.sample_depths) &&
    x.sample_depths.every(isNum) &&
    isArr(x.logic_levels) &&
    x.logic_levels.every((v) => v === null || isNum(v)) &&
    (x.custom_threshold === null || isThresholdRange(x.custom_threshold)) &&
    isArr(x.logic_level_groups) &&
    x.logic_level_groups.every(isStr) &&
    isArr(x.probes) &&
    x.probes.every(isStr) &&
    isArr(x.state_clock_channels) &&
    x.state_clock_channels.every(isNum) &&
    isStr(x.default_state_edge) &&
    isArr(x.industrial_inputs) &&
    x.industrial_inputs.every(isIndustrialInputInfo) &&
    isBool(x.channel_pulls) &&
    isBool(x.per_channel_threshold) &&
    isBool(x.pattern_generator) &&
    isBool(x.signal_generator) &&
    isArr(x.differential_pairs) &&
    x.differential_pairs.every(isDifferentialPair) &&
    (x.channel_io === null || isChannelIoCaps(x.channel_io)) &&
    (x.pre_trig_limit === null || isPreTrigLimit(x.pre_trig_limit)) &&
    isNum(x.trigger_engines) &&
    isBool(x.can_ext_trig_in) &&
    isBool(x.can_ext_trig_out) &&
    isTrigTiming(x.trig_timing)
  );
}

export type ThresholdRange = { min: number | null; max: number | null; step: number | null; presets: ThresholdPreset[] };

export function isThresholdRange(x: unknown): x is ThresholdRange {
  return (
    isObj(x) &&
    (x.min === null || isNum(x.min)) &&
    (x.max === null || isNum(x.max)) &&
    (x.step === null || isNum(x.step)) &&
    isArr(x.presets) &&
    x.presets.every(isThresholdPreset)
  );
}

export type ThresholdPreset = { logic: number | null; threshold: number | null };

export function isThresholdPreset(x: unknown): x is ThresholdPreset {
  return isObj(x) && (x.logic === null || isNum(x.logic)) && (x.threshold === null || isNum(x.threshold));
}

export type IndustrialInputInfo = { channel: number; bus: string; termination: boolean };

export function isIndustrialInputInfo(x: unknown): x is IndustrialInputInfo {
  return isObj(x) && isNum(x.channel) && isStr(x.bus) && isBool(x.termination);
}

export type DifferentialPair = { first: number; second: number };

export function isDifferentialPair(x: unknown): x is DifferentialPair {
  return isObj(x) && isNum(x.first) && isNum(x.second);
}

export type ChannelIoCaps = { open_drain: boolean; pulls: boolean; input_impedance_ohm: number; series_ohm: number; series_on_input: boolean };

export function isChannelIoCaps(x: unknown): x is ChannelIoCaps {
  return isObj(x) && isBool(x.open_drain) && isBool(x.pulls) && isNum(x.input_impedance_ohm) && isNum(x.series_ohm) && isBool(x.series_on_input);
}

export type PreTrigLimit = { kind: string; samples: number };

export function isPreTrigLimit(x: unknown): x is PreTrigLimit {
  return isObj(x) && isStr(x.kind) && isNum(x.samples);
}

export type TrigTiming = { base_clock_hz: number; delta_time_bits: number; clk_div_bits: number; min_clock_hz: number; max_steps: number };

export function isTrigTiming(x: unknown): x is TrigTiming {
  return isObj(x) && isNum(x.base_clock_hz) && isNum(x.delta_time_bits) && isNum(x.clk_div_bits) && isNum(x.min_clock_hz) && isNum(x.max_steps);
}

export type HwDeviceInfo = { serial: string; description: string; model: string; probes: (ProbeModel | null)[]; booting: boolean };

export function isHwDeviceInfo(x: unknown): x is HwDeviceInfo {
  return (
    isObj(x) &&
    isStr(x.serial) &&
    isStr(x.description) &&
    isStr(x.model) &&
    isArr(x.probes) &&
    x.probes.every((v) => v === null || isProbeModel(v)) &&
    isBool(x.booting)
  );
}

export type ProbeModel = "Q710" | "Q711" | "Q712" | "UNKNOWN";

const ProbeModelTexts: ReadonlySet<unknown> = new Set(["Q710", "Q711", "Q712", "UNKNOWN"]);
export const isProbeModel = (x: unknown): x is ProbeModel => ProbeModelTexts.has(x);

export type LibraryScriptInfo = {
  file_name: string;
  name: string;
  version: string;
  author: string;
  description: string;
  help_url: string;
  capabilities: ScriptCaps;
  origin_url: string;
  modified: boolean;
  file_access: boolean;
};

export function isLibraryScriptInfo(x: unknown): x is LibraryScriptInfo {
  return (
    isObj(x) &&
    isStr(x.file_name) &&
    isStr(x.name) &&
    isStr(x.version) &&
    isStr(x.author) &&
    isStr(x.description) &&
    isStr(x.help_url) &&
    isScriptCaps(x.capabilities) &&
    isStr(x.origin_url) &&
    isBool(x.modified) &&
    isBool(x.file_access)
  );
}

export type ScriptSyncStatus = "started" | "offline" | "done";

const ScriptSyncStatusTexts: ReadonlySet<unknown> = new Set(["started", "offline", "done"]);
export const isScriptSyncStatus = (x: unknown): x is ScriptSyncStatus => ScriptSyncStatusTexts.has(x);

export type OnlineScriptEntry = { name: string; version: string; author: string; url: string; description: string; help_url: string; release_notes: string };

export function isOnlineScriptEntry(x: unknown): x is OnlineScriptEntry {
  return (
    isObj(x) && isStr(x.name) && isStr(x.version) && isStr(x.author) && isStr(x.url) && isStr(x.description) && isStr(x.help_url) && isStr(x.release_notes)
  );
}

export type ScriptDetailInfo = {
  file_name: string;
  path: string;
  url: string;
  name: string;
  version: string;
  author: string;
  description: string;
  help_url: string;
  release_notes: string;
  capabilities: ScriptCaps;
};

export function isScriptDetailInfo(x: unknown): x is ScriptDetailInfo {
  return (
    isObj(x) &&
    isStr(x.file_name) &&
    isStr(x.path) &&
    isStr(x.url) &&
    isStr(x.name) &&
    isStr(x.version) &&
    isStr(x.author) &&
    isStr(x.description) &&
    isStr(x.help_url) &&
    isStr(x.release_notes) &&
    isScriptCaps(x.capabilities)
  );
}

export type ScriptUsageEntry = { file_name: string; instances: number; workspaces: number };

export function isScriptUsageEntry(x: unknown): x is ScriptUsageEntry {
  return isObj(x) && isStr(x.file_name) && isNum(x.instances) && isNum(x.workspaces);
}

export type GuiItem = {
  id: string;
  item_type: GuiItemType;
  caption: string;
  parent_id: string;
  value: string;
  combo_items: string[];
  unit: string;
  engineering_value: string;
  def_ch_name: string;
  file_extension: string;
  page_id: number;
};

export function isGuiItem(x: unknown): x is GuiItem {
  return (
    isObj(x) &&
    isStr(x.id) &&
    isGuiItemType(x.item_type) &&
    isStr(x.caption) &&
    isStr(x.parent_id) &&
    isStr(x.value) &&
    isArr(x.combo_items) &&
    x.combo_items.every(isStr) &&
    isStr(x.unit) &&
    isStr(x.engineering_value) &&
    isStr(x.def_ch_name) &&
    isStr(x.file_extension) &&
    isNum(x.page_id)
  );
}

export type GuiItemType =
  | "combo"
  | "baud_selector"
  | "ch_selector"
  | "separator"
  | "text_input"
  | "info_label"
  | "checkbox"
  | "file_save"
  | "file_load"
  | "tab"
  | "hidden_txt"
  | "hidden_int"
  | "selectable_containers"
  | "container"
  | "directory"
  | "engineering_input";

const GuiItemTypeTexts: ReadonlySet<unknown> = new Set([
  "combo",
  "baud_selector",
  "ch_selector",
  "separator",
  "text_input",
  "info_label",
  "checkbox",
  "file_save",
  "file_load",
  "tab",
  "hidden_txt",
  "hidden_int",
  "selectable_containers",
  "container",
  "directory",
  "engineering_input",
]);
export const isGuiItemType = (x: unknown): x is GuiItemType => GuiItemTypeTexts.has(x);

export type DecoderInstanceInfo = { instance_id: number; file_name: string; name: string };

export function isDecoderInstanceInfo(x: unknown): x is DecoderInstanceInfo {
  return isObj(x) && isNum(x.instance_id) && isStr(x.file_name) && isStr(x.name);
}

export type VacInfo = {
  vac_id: number;
  unit: string;
  color: string;
  label: string;
  size: number;
  min: number | null;
  max: number | null;
  first_sample: number | null;
  last_sample: number | null;
};

export function isVacInfo(x: unknown): x is VacInfo {
  return (
    isObj(x) &&
    isNum(x.vac_id) &&
    isStr(x.unit) &&
    isStr(x.color) &&
    isStr(x.label) &&
    isNum(x.size) &&
    (x.min === null || isNum(x.min)) &&
    (x.max === null || isNum(x.max)) &&
    (x.first_sample === null || isNum(x.first_sample)) &&
    (x.last_sample === null || isNum(x.last_sample))
  );
}

export type PatternGeneratorInfo = { instance_id: number; file_name: string; name: string; enabled: boolean; pausable: boolean; paused: boolean };

export function isPatternGeneratorInfo(x: unknown): x is PatternGeneratorInfo {
  return isObj(x) && isNum(x.instance_id) && isStr(x.file_name) && isStr(x.name) && isBool(x.enabled) && isBool(x.pausable) && isBool(x.paused);
}

export type GenerationChannelInfo = { channel: number; last_sample: number };

export function isGenerationChannelInfo(x: unknown): x is GenerationChannelInfo {
  return isObj(x) && isNum(x.channel) && isNum(x.last_sample);
}

export type BuilderInstanceInfo = { instance_id: number; file_name: string; name: string; channels: number[]; status: BuilderStatus; error: string | null };

export function isBuilderInstanceInfo(x: unknown): x is BuilderInstanceInfo {
  return (
    isObj(x) &&
    isNum(x.instance_id) &&
    isStr(x.file_name) &&
    isStr(x.name) &&
    isArr(x.channels) &&
    x.channels.every(isNum) &&
    isBuilderStatus(x.status) &&
    (x.error === null || isStr(x.error))
  );
}

export type BuilderStatus = "building" | "built" | "error";

const BuilderStatusTexts: ReadonlySet<unknown> = new Set(["building", "built", "error"]);
export const isBuilderStatus = (x: unknown): x is BuilderStatus => BuilderStatusTexts.has(x);

export type PatternPreviewStatus = "started" | "done" | "error";

const PatternPreviewStatusTexts: ReadonlySet<unknown> = new Set(["started", "done", "error"]);
export const isPatternPreviewStatus = (x: unknown): x is PatternPreviewStatus => PatternPreviewStatusTexts.has(x);

export type PacketRow = {
  instance_id: number;
  root: boolean;
  channel: number;
  start: number;
  end: number;
  title: string;
  content: string;
  title_bg: string;
  content_bg: string;
};

export function isPacketRow(x: unknown): x is PacketRow {
  return (
    isObj(x) &&
    isNum(x.instance_id) &&
    isBool(x.root) &&
    isNum(x.channel) &&
    isNum(x.start) &&
    isNum(x.end) &&
    isStr(x.title) &&
    isStr(x.content) &&
    isStr(x.title_bg) &&
    isStr(x.content_bg)
  );
}

export type PacketGroupRow = { instance_id: number; start: number; children: number };

export function isPacketGroupRow(x: unknown): x is PacketGroupRow {
  return isObj(x) && isNum(x.instance_id) && isNum(x.start) && isNum(x.children);
}

export type ItemRow = { instance_id: number; channel: number; start: number; end: number; content: string; emphasis: number };

export function isItemRow(x: unknown): x is ItemRow {
  return isObj(x) && isNum(x.instance_id) && isNum(x.channel) && isNum(x.start) && isNum(x.end) && isStr(x.content) && isNum(x.emphasis);
}

export type HexByteRow = { channel: number; start: number; end: number; byte: number };

export function isHexByteRow(x: unknown): x is HexByteRow {
  return isObj(x) && isNum(x.channel) && isNum(x.start) && isNum(x.end) && isNum(x.byte);
}

export type MarkerInfo = { id: number; label: string; sample: number; trigger: boolean };

export function isMarkerInfo(x: unknown): x is MarkerInfo {
  return isObj(x) && isNum(x.id) && isStr(x.label) && isNum(x.sample) && isBool(x.trigger);
}

export type MeasureInfo = {
  id: number;
  kind: string;
  channel: number;
  generator: boolean;
  marker_a: number;
  marker_b: number;
  kinds: MeasureKind[];
  time_precision: number;
  freq_precision: number;
  computing: boolean;
  results: MeasureResult[];
};

export function isMeasureInfo(x: unknown): x is MeasureInfo {
  return (
    isObj(x) &&
    isNum(x.id) &&
    isStr(x.kind) &&
    isNum(x.channel) &&
    isBool(x.generator) &&
    isNum(x.marker_a) &&
    isNum(x.marker_b) &&
    isArr(x.kinds) &&
    x.kinds.every(isMeasureKind) &&
    isNum(x.time_precision) &&
    isNum(x.freq_precision) &&
    isBool(x.computing) &&
    isArr(x.results) &&
    x.results.every(isMeasureResult)
  );
}

export type MeasureKind =
  | "time_total"
  | "time_high"
  | "time_low"
  | "freq_avg"
  | "freq_min"
  | "freq_max"
  | "duty_avg"
  | "duty_min"
  | "duty_max"
  | "edges"
  | "rising_edges"
  | "falling_edges"
  | "high_longest"
  | "high_shortest"
  | "high_avg"
  | "low_longest"
  | "low_shortest"
  | "low_avg";

const MeasureKindTexts: ReadonlySet<unknown> = new Set([
  "time_total",
  "time_high",
  "time_low",
  "freq_avg",
  "freq_min",
  "freq_max",
  "duty_avg",
  "duty_min",
  "duty_max",
  "edges",
  "rising_edges",
  "falling_edges",
  "high_longest",
  "high_shortest",
  "high_avg",
  "low_longest",
  "low_shortest",
  "low_avg",
]);
export const isMeasureKind = (x: unknown): x is MeasureKind => MeasureKindTexts.has(x);

export type MeasureResult = { kind: MeasureKind; value: number | null };

export function isMeasureResult(x: unknown): x is MeasureResult {
  return isObj(x) && isMeasureKind(x.kind) && (x.value === null || isNum(x.value));
}

export type OverlayChannelInfo = { channel: number; edges: OverlayEdge[]; generator: boolean };

export function isOverlayChannelInfo(x: unknown): x is OverlayChannelInfo {
  return isObj(x) && isNum(x.channel) && isArr(x.edges) && x.edges.every(isOverlayEdge) && isBool(x.generator);
}

export type OverlayEdge = { sample: number; level: OverlayLevel };

export function isOverlayEdge(x: unknown): x is OverlayEdge {
  return isObj(x) && isNum(x.sample) && isOverlayLevel(x.level);
}

export type OverlayLevel = "high" | "low" | "clear";

const OverlayLevelTexts: ReadonlySet<unknown> = new Set(["high", "low", "clear"]);
export const isOverlayLevel = (x: unknown): x is OverlayLevel => OverlayLevelTexts.has(x);

// --- Requests

export type OpenWorkspaceRequest = { type: "open_workspace"; device?: string | null; attach?: number | null };

export type ProbeFileRequest = { type: "probe_file"; id: number; path: string };

export type LoadWorkspaceRequest = { type: "load_workspace"; path: string };

export type SaveWorkspaceRequest = { type: "save_workspace"; path: string; ui_state?: string | null };

export type ExportCsvRequest = { type: "export_csv"; path: string; options: ExportOptions };

export type CancelIoRequest = { type: "cancel_io" };

export type DuplicateWorkspaceRequest = { type: "duplicate_workspace"; id: number };

export type SetUiStateRequest = { type: "set_ui_state"; state: string; mark_dirty?: boolean };

export type AttachDeviceRequest = { type: "attach_device"; serial: string };

export type DeviceInfoRequest = { type: "device_info"; id: number };

export type FirmwareStatusRequest = { type: "firmware_status"; id: number };

export type UpdateFirmwareRequest = { type: "update_firmware"; force?: boolean };

export type SetAutosaveRequest = { type: "set_autosave"; enabled: boolean; interval_s: number; max_mb: number };

export type DiscardAutosavesRequest = { type: "discard_autosaves" };

export type FetchReportRequest = { type: "fetch_report"; id: number; client?: ClientDiag | null };

export type SendReportRequest = { type: "send_report"; id: number; text: string };

export type AcknowledgeCrashesRequest = { type: "acknowledge_crashes" };

export type SetProxyRequest = { type: "set_proxy"; mode: ProxyMode; host?: string; port?: number; user?: string; password?: string | null };

export type WorkspaceListRequest = { type: "workspace_list"; id: number };

export type ClearLogRequest = { type: "clear_log" };

export type CloseWorkspaceRequest = { type: "close_workspace"; workspace_id: number };

export type ShutdownRequest = { type: "shutdown" };

export type StartCaptureRequest = {
  type: "start_capture";
  samples?: number | null;
  sample_rate?: number | null;
  mode?: string | null;
  state_clock_channel?: number | null;
  state_edge?: string | null;
  logic_levels?: number[];
  channel_thresholds?: number[];
  industrial?: IndustrialDesc[];
  pulls?: string[];
  probes?: string[];
  trigger?: TriggerRequest | null;
  operation?: string | null;
  generator_samples?: number | null;
  generator_loop?: boolean | null;
  channel_io?: string[];
  differential?: boolean[];
};

export type StopCaptureRequest = { type: "stop_capture" };

export type TileRequest = {
  type: "tile";
  id: number;
  first: number;
  spp: number;
  width: number;
  channels: number[];
  generator?: boolean;
  replay_until?: number | null;
  generator_channels?: number[];
};

export type VacTileRequest = { type: "vac_tile"; id: number; instance_id: number; vac_id: number; first: number; spp: number; width: number };

export type VacsRequest = { type: "vacs"; id: number; instance_id: number };

export type NextTransitionRequest = { type: "next_transition"; id: number; channel: number; from: number; dir: number; generator?: boolean };

export type SyncScriptsRequest = { type: "sync_scripts" };

export type OnlineScriptsRequest = { type: "online_scripts"; id: number; refresh: boolean };

export type ScriptDetailsRequest = { type: "script_details"; id: number; file_name?: string | null; url?: string | null };

export type InstallScriptsRequest = { type: "install_scripts"; id: number; urls: string[]; overwrite_modified: boolean };

export type DeleteScriptsRequest = { type: "delete_scripts"; id: number; file_names: string[] };

export type RenameScriptRequest = { type: "rename_script"; id: number; file_name: string; new_file_name: string };

export type DuplicateScriptRequest = { type: "duplicate_script"; id: number; file_name: string; new_file_name: string };

export type ImportScriptRequest = { type: "import_script"; id: number; file_name: string; source: string };

export type ImportScriptUrlRequest = { type: "import_script_url"; id: number; url: string };

export type CreateScriptRequest = {
  type: "create_script";
  id: number;
  file_name: string;
  name: string;
  author: string;
  author_url: string;
  description: string;
  capabilities: ScriptCaps;
};

export type OpenScriptInEditorRequest = { type: "open_script_in_editor"; id: number; file_name: string; editor?: string | null };

export type ScriptUsageRequest = { type: "script_usage"; id: number };

export type SetScriptFileAccessRequest = { type: "set_script_file_access"; id: number; file_name: string; enabled: boolean };

export type SetScriptsDirRequest = { type: "set_scripts_dir"; id: number; path: string };

export type ScriptGuiRequest = { type: "script_gui"; id: number; file_name: string; page?: number; values?: GuiValue[] };

export type AddDecoderRequest = { type: "add_decoder"; id: number; file_name: string; values: GuiValue[] };

export type RemoveDecoderRequest = { type: "remove_decoder"; instance_id: number };

export type RelaunchDecoderRequest = { type: "relaunch_decoder"; instance_id: number };

export type StopDecoderRequest = { type: "stop_decoder"; instance_id: number };

export type DecoderConfigRequest = { type: "decoder_config"; id: number; instance_id: number };

export type UpdateDecoderRequest = { type: "update_decoder"; id: number; instance_id: number; values: GuiValue[] };

export type PatternGuiRequest = { type: "pattern_gui"; id: number; file_name: string; page?: number; values?: GuiValue[] };

export type AddPatternRequest = { type: "add_pattern"; id: number; file_name: string; values: GuiValue[] };

export type PatternConfigRequest = { type: "pattern_config"; id: number };

export type UpdatePatternRequest = { type: "update_pattern"; id: number; values: GuiValue[] };

export type RemovePatternRequest = { type: "remove_pattern" };

export type SetPatternEnabledRequest = { type: "set_pattern_enabled"; enabled: boolean };

export type PreviewPatternRequest = { type: "preview_pattern" };

export type ResumePatternRequest = { type: "resume_pattern" };

export type SetGenerateOnTriggerRequest = { type: "set_generate_on_trigger"; enabled: boolean };

export type SetGenerationLayoutRequest = { type: "set_generation_layout"; samples: number; sample_rate: number };

export type FillGenerationChannelRequest = { type: "fill_generation_channel"; channel: number; source: string };

export type BuilderGuiRequest = { type: "builder_gui"; id: number; file_name: string; page?: number; values?: GuiValue[] };

export type AddBuilderRequest = { type: "add_builder"; id: number; file_name: string; values: GuiValue[] };

export type BuilderConfigRequest = { type: "builder_config"; id: number; instance_id: number };

export type UpdateBuilderRequest = { type: "update_builder"; id: number; instance_id: number; values: GuiValue[] };

export type RemoveBuilderRequest = { type: "remove_builder"; instance_id: number };

export type RebuildBuilderRequest = { type: "rebuild_builder"; instance_id: number };

export type DetectBaudRequest = { type: "detect_baud"; id: number; channel: number };

export type ItemsRequest = { type: "items"; id: number; instance_id: number; from: number; to: number; min_len: number; with_points?: boolean };

export type HexPageRequest = { type: "hex_page"; id: number; instance_id: number; offset: number; count: number };

export type PacketPageRequest = { type: "packet_page"; id: number; offset: number; count: number; filter?: RowFilter };

export type PacketGroupsRequest = { type: "packet_groups"; id: number; filter?: RowFilter };

export type ItemsPageRequest = { type: "items_page"; id: number; offset: number; count: number; hidden?: number[]; filter?: RowFilter };

export type HexPageMergedRequest = { type: "hex_page_merged"; id: number; offset: number; count: number; hidden?: number[] };

export type HexFindRequest = { type: "hex_find"; id: number; pattern: number[]; from: number; backwards?: boolean; hidden?: number[] };

export type AddMarkerRequest = { type: "add_marker"; id: number; sample: number };

export type MoveMarkerRequest = { type: "move_marker"; marker_id: number; sample: number };

export type MoveMeasureRequest = { type: "move_measure"; measure_id: number; sample_a: number; sample_b: number; channel?: number | null; generator?: boolean };

export type RemoveMarkerRequest = { type: "remove_marker"; marker_id: number };

export type AddMeasureRequest = {
  type: "add_measure";
  id: number;
  kind: string;
  channel: number;
  marker_a: number;
  marker_b: number;
  kinds?: string[];
  time_precision?: number | null;
  freq_precision?: number | null;
  generator?: boolean;
};

export type SetMeasureKindsRequest = {
  type: "set_measure_kinds";
  measure_id: number;
  kinds: string[];
  time_precision?: number | null;
  freq_precision?: number | null;
};

export type RemoveMeasureRequest = { type: "remove_measure"; measure_id: number };

export type ClearMeasuresRequest = { type: "clear_measures" };

export type ClearAnnotationsRequest = { type: "clear_annotations" };

export type StartOverlayRequest = { type: "start_overlay" };

export type DiscardOverlayRequest = { type: "discard_overlay" };

export type ApplyOverlayRequest = { type: "apply_overlay" };

export type OverlayDrawRequest = { type: "overlay_draw"; channel: number; start_sample: number; end_sample: number; level: string; generator?: boolean };

export type OverlayMoveEdgeRequest = { type: "overlay_move_edge"; channel: number; index: number; sample: number; shift_right?: boolean; generator?: boolean };

export type OverlayUndoRequest = { type: "overlay_undo" };

export type OverlayRedoRequest = { type: "overlay_redo" };

export type TransitionsRequest = { type: "transitions"; id: number; channel: number; from: number; to: number; max?: number | null; generator?: boolean };

export type DeviceCapabilitiesRequest = { type: "device_capabilities"; id: number; device: string };

export type ListDevicesRequest = { type: "list_devices"; id: number };

export type SetDeviceSerialRequest = { type: "set_device_serial"; id: number; serial: string; new_serial: string };

export type FtdiResetRequest = { type: "ftdi_reset"; id: number; serial: string; groups?: number[]; held: boolean };

export type ClientRequest =
  | OpenWorkspaceRequest
  | ProbeFileRequest
  | LoadWorkspaceRequest
  | SaveWorkspaceRequest
  | ExportCsvRequest
  | CancelIoRequest
  | DuplicateWorkspaceRequest
  | SetUiStateRequest
  | AttachDeviceRequest
  | DeviceInfoRequest
  | FirmwareStatusRequest
  | UpdateFirmwareRequest
  | SetAutosaveRequest
  | DiscardAutosavesRequest
  | FetchReportRequest
  | SendReportRequest
  | AcknowledgeCrashesRequest
  | SetProxyRequest
  | WorkspaceListRequest
  | ClearLogRequest
  | CloseWorkspaceRequest
  | ShutdownRequest
  | StartCaptureRequest
  | StopCaptureRequest
  | TileRequest
  | VacTileRequest
  | VacsRequest
  | NextTransitionRequest
  | SyncScriptsRequest
  | OnlineScriptsRequest
  | ScriptDetailsRequest
  | InstallScriptsRequest
  | DeleteScriptsRequest
  | RenameScriptRequest
  | DuplicateScriptRequest
  | ImportScriptRequest
  | ImportScriptUrlRequest
  | CreateScriptRequest
  | OpenScriptInEditorRequest
  | ScriptUsageRequest
  | SetScriptFileAccessRequest
  | SetScriptsDirRequest
  | ScriptGuiRequest
  | AddDecoderRequest
  | RemoveDecoderRequest
  | RelaunchDecoderRequest
  | StopDecoderRequest
  | DecoderConfigRequest
  | UpdateDecoderRequest
  | PatternGuiRequest
  | AddPatternRequest
  | PatternConfigRequest
  | UpdatePatternRequest
  | RemovePatternRequest
  | SetPatternEnabledRequest
  | PreviewPatternRequest
  | ResumePatternRequest
  | SetGenerateOnTriggerRequest
  | SetGenerationLayoutRequest
  | FillGenerationChannelRequest
  | BuilderGuiRequest
  | AddBuilderRequest
  | BuilderConfigRequest
  | UpdateBuilderRequest
  | RemoveBuilderRequest
  | RebuildBuilderRequest
  | DetectBaudRequest
  | ItemsRequest
  | HexPageRequest
  | PacketPageRequest
  | PacketGroupsRequest
  | ItemsPageRequest
  | HexPageMergedRequest
  | HexFindRequest
  | AddMarkerRequest
  | MoveMarkerRequest
  | MoveMeasureRequest
  | RemoveMarkerRequest
  | AddMeasureRequest
  | SetMeasureKindsRequest
  | RemoveMeasureRequest
  | ClearMeasuresRequest
  | ClearAnnotationsRequest
  | StartOverlayRequest
  | DiscardOverlayRequest
  | ApplyOverlayRequest
  | OverlayDrawRequest
  | OverlayMoveEdgeRequest
  | OverlayUndoRequest
  | OverlayRedoRequest
  | TransitionsRequest
  | DeviceCapabilitiesRequest
  | ListDevicesRequest
  | SetDeviceSerialRequest
  | FtdiResetRequest;

// --- Messages

export type ServerInfoMsg = { type: "server_info"; protocol: number; version: string; commit: string; date: string; script_api: number; sdk: string };

export function isServerInfoMsg(x: unknown): x is ServerInfoMsg {
  return (
    isObj(x) && x.type === "server_info" && isNum(x.protocol) && isStr(x.version) && isStr(x.commit) && isStr(x.date) && isNum(x.script_api) && isStr(x.sdk)
  );
}

export type HelloMsg = {
  type: "hello";
  protocol: number;
  workspace_id: number;
  device_name: string;
  sample_rate: number;
  requested_samples: number;
  channels: ChannelDesc[];
  state: string;
  last_sample: number;
  data_gen: number;
};

export function isHelloMsg(x: unknown): x is HelloMsg {
  return (
    isObj(x) &&
    x.type === "hello" &&
    isNum(x.protocol) &&
    isNum(x.workspace_id) &&
    isStr(x.device_name) &&
    isNum(x.sample_rate) &&
    isNum(x.requested_samples) &&
    isArr(x.channels) &&
    x.channels.every(isChannelDesc) &&
    isStr(x.state) &&
    isNum(x.last_sample) &&
    isNum(x.data_gen)
  );
}

export type FileInfoMsg = {
  type: "file_info";
  id: number;
  device: string;
  device_name: string;
  channels: number;
  sample_rate: number;
  requested_samples: number;
  error: string | null;
};

export function isFileInfoMsg(x: unknown): x is FileInfoMsg {
  return (
    isObj(x) &&
    x.type === "file_info" &&
    isNum(x.id) &&
    isStr(x.device) &&
    isStr(x.device_name) &&
    isNum(x.channels) &&
    isNum(x.sample_rate) &&
    isNum(x.requested_samples) &&
    (x.error === null || isStr(x.error))
  );
}

export type DeviceInfoMsg = { type: "device_info"; id: number; serial: string; model: string; error: string | null; rows: DeviceInfoRow[] };

export function isDeviceInfoMsg(x: unknown): x is DeviceInfoMsg {
  return (
    isObj(x) &&
    x.type === "device_info" &&
    isNum(x.id) &&
    isStr(x.serial) &&
    isStr(x.model) &&
    (x.error === null || isStr(x.error)) &&
    isArr(x.rows) &&
    x.rows.every(isDeviceInfoRow)
  );
}

export type FirmwareStatusMsg = {
  type: "firmware_status";
  id: number;
  serial: string;
  model: string;
  release: string;
  state: FirmwareState;
  images: FirmwareImageRow[];
  error: string | null;
};

export function isFirmwareStatusMsg(x: unknown): x is FirmwareStatusMsg {
  return (
    isObj(x) &&
    x.type === "firmware_status" &&
    isNum(x.id) &&
    isStr(x.serial) &&
    isStr(x.model) &&
    isStr(x.release) &&
    isFirmwareState(x.state) &&
    isArr(x.images) &&
    x.images.every(isFirmwareImageRow) &&
    (x.error === null || isStr(x.error))
  );
}

export type FirmwareProgressMsg = { type: "firmware_progress"; step: string; done: number; total: number };

export function isFirmwareProgressMsg(x: unknown): x is FirmwareProgressMsg {
  return isObj(x) && x.type === "firmware_progress" && isStr(x.step) && isNum(x.done) && isNum(x.total);
}

export type FirmwareDoneMsg = { type: "firmware_done"; error: string | null };

export function isFirmwareDoneMsg(x: unknown): x is FirmwareDoneMsg {
  return isObj(x) && x.type === "firmware_done" && (x.error === null || isStr(x.error));
}

export type DeviceSerialSetMsg = { type: "device_serial_set"; id: number; serial: string; error: string | null };

export function isDeviceSerialSetMsg(x: unknown): x is DeviceSerialSetMsg {
  return isObj(x) && x.type === "device_serial_set" && isNum(x.id) && isStr(x.serial) && (x.error === null || isStr(x.error));
}

export type FtdiResetDoneMsg = { type: "ftdi_reset_done"; id: number; error: string | null };

export function isFtdiResetDoneMsg(x: unknown): x is FtdiResetDoneMsg {
  return isObj(x) && x.type === "ftdi_reset_done" && isNum(x.id) && (x.error === null || isStr(x.error));
}

export type AutosaveStateMsg = { type: "autosave_state"; enabled: boolean; interval_s: number; max_mb: number; dir: string; recovered: RecoverableAutosave[] };

export function isAutosaveStateMsg(x: unknown): x is AutosaveStateMsg {
  return (
    isObj(x) &&
    x.type === "autosave_state" &&
    isBool(x.enabled) &&
    isNum(x.interval_s) &&
    isNum(x.max_mb) &&
    isStr(x.dir) &&
    isArr(x.recovered) &&
    x.recovered.every(isRecoverableAutosave)
  );
}

export type CrashStateMsg = { type: "crash_state"; crashes: CrashEntry[]; log_dir: string; can_send_report: boolean };

export function isCrashStateMsg(x: unknown): x is CrashStateMsg {
  return isObj(x) && x.type === "crash_state" && isArr(x.crashes) && x.crashes.every(isCrashEntry) && isStr(x.log_dir) && isBool(x.can_send_report);
}

export type ReportTextMsg = { type: "report_text"; id: number; text: string };

export function isReportTextMsg(x: unknown): x is ReportTextMsg {
  return isObj(x) && x.type === "report_text" && isNum(x.id) && isStr(x.text);
}

export type ReportSentMsg = { type: "report_sent"; id: number; error: string | null };

export function isReportSentMsg(x: unknown): x is ReportSentMsg {
  return isObj(x) && x.type === "report_sent" && isNum(x.id) && (x.error === null || isStr(x.error));
}

export type ProxyStateMsg = {
  type: "proxy_state";
  mode: ProxyMode;
  host: string;
  port: number;
  user: string;
  has_password: boolean;
  effective: string | null;
  note: string | null;
};

export function isProxyStateMsg(x: unknown): x is ProxyStateMsg {
  return (
    isObj(x) &&
    x.type === "proxy_state" &&
    isProxyMode(x.mode) &&
    isStr(x.host) &&
    isNum(x.port) &&
    isStr(x.user) &&
    isBool(x.has_password) &&
    (x.effective === null || isStr(x.effective)) &&
    (x.note === null || isStr(x.note))
  );
}

export type WorkspaceDuplicatedMsg = { type: "workspace_duplicated"; id: number; workspace_id: number };

export function isWorkspaceDuplicatedMsg(x: unknown): x is WorkspaceDuplicatedMsg {
  return isObj(x) && x.type === "workspace_duplicated" && isNum(x.id) && isNum(x.workspace_id);
}

export type IoProgressMsg = { type: "io_progress"; op: string; done: number; total: number };

export function isIoProgressMsg(x: unknown): x is IoProgressMsg {
  return isObj(x) && x.type === "io_progress" && isStr(x.op) && isNum(x.done) && isNum(x.total);
}

export type IoDoneMsg = { type: "io_done"; op: string; path: string; error: string | null };

export function isIoDoneMsg(x: unknown): x is IoDoneMsg {
  return isObj(x) && x.type === "io_done" && isStr(x.op) && isStr(x.path) && (x.error === null || isStr(x.error));
}

export type BusyMsg = { type: "busy"; id: number | null; reason: string };

export function isBusyMsg(x: unknown): x is BusyMsg {
  return isObj(x) && x.type === "busy" && (x.id === null || isNum(x.id)) && isStr(x.reason);
}

export type ErrorMsg = { type: "error"; id: number | null; code: string; message: string };

export function isErrorMsg(x: unknown): x is ErrorMsg {
  return isObj(x) && x.type === "error" && (x.id === null || isNum(x.id)) && isStr(x.code) && isStr(x.message);
}

export type FileStateMsg = { type: "file_state"; path: string | null; dirty: boolean; legacy: boolean };

export function isFileStateMsg(x: unknown): x is FileStateMsg {
  return isObj(x) && x.type === "file_state" && (x.path === null || isStr(x.path)) && isBool(x.dirty) && isBool(x.legacy);
}

export type UiStateMsg = { type: "ui_state"; state: string };

export function isUiStateMsg(x: unknown): x is UiStateMsg {
  return isObj(x) && x.type === "ui_state" && isStr(x.state);
}

export type DeviceOfferMsg = { type: "device_offer"; captured_on: string; serial: string; description: string };

export function isDeviceOfferMsg(x: unknown): x is DeviceOfferMsg {
  return isObj(x) && x.type === "device_offer" && isStr(x.captured_on) && isStr(x.serial) && isStr(x.description);
}

export type DeviceAttachedMsg = { type: "device_attached"; device: string; device_name: string; channels: ChannelDesc[] };

export function isDeviceAttachedMsg(x: unknown): x is DeviceAttachedMsg {
  return isObj(x) && x.type === "device_attached" && isStr(x.device) && isStr(x.device_name) && isArr(x.channels) && x.channels.every(isChannelDesc);
}

export type WorkspacesMsg = { type: "workspaces"; id: number; workspaces: WorkspaceEntry[] };

export function isWorkspacesMsg(x: unknown): x is WorkspacesMsg {
  return isObj(x) && x.type === "workspaces" && isNum(x.id) && isArr(x.workspaces) && x.workspaces.every(isWorkspaceEntry);
}

export type WorkspaceClosedMsg = { type: "workspace_closed"; workspace_id: number };

export function isWorkspaceClosedMsg(x: unknown): x is WorkspaceClosedMsg {
  return isObj(x) && x.type === "workspace_closed" && isNum(x.workspace_id);
}

export type CaptureConfigMsg = {
  type: "capture_config";
  sample_rate: number;
  requested_samples: number;
  mode: string;
  state_clock_channel: number | null;
  state_edge: string | null;
  logic_levels: (number | null)[];
  channel_thresholds: (number | null)[];
  industrial: IndustrialDesc[];
  pulls: string[];
  probes: string[];
  trigger: TriggerRequest | null;
  trigger_count: number;
  edited_channels: number[];
  operation: string;
  generator_samples: number;
  generator_loop: boolean;
  channel_io: string[];
  differential: boolean[];
};

export function isCaptureConfigMsg(x: unknown): x is CaptureConfigMsg {
  return (
    isObj(x) &&
    x.type === "capture_config" &&
    isNum(x.sample_rate) &&
    isNum(x.requested_samples) &&
    isStr(x.mode) &&
    (x.state_clock_channel === null || isNum(x.state_clock_channel)) &&
    (x.state_edge === null || isStr(x.state_edge)) &&
    isArr(x.logic_levels) &&
    x.logic_levels.every((v) => v === null || isNum(v)) &&
    isArr(x.channel_thresholds) &&
    x.channel_thresholds.every((v) => v === null || isNum(v)) &&
    isArr(x.industrial) &&
    x.industrial.every(isIndustrialDesc) &&
    isArr(x.pulls) &&
    x.pulls.every(isStr) &&
    isArr(x.probes) &&
    x.probes.every(isStr) &&
    (x.trigger === null || isTriggerRequest(x.trigger)) &&
    isNum(x.trigger_count) &&
    isArr(x.edited_channels) &&
    x.edited_channels.every(isNum) &&
    isStr(x.operation) &&
    isNum(x.generator_samples) &&
    isBool(x.generator_loop) &&
    isArr(x.channel_io) &&
    x.channel_io.every(isStr) &&
    isArr(x.differential) &&
    x.differential.every(isBool)
  );
}

export type TriggerCountMsg = { type: "trigger_count"; count: number };

export function isTriggerCountMsg(x: unknown): x is TriggerCountMsg {
  return isObj(x) && x.type === "trigger_count" && isNum(x.count);
}

export type StateMsg = { type: "state"; state: string; last_sample: number; data_gen: number; detail?: string | null };

export function isStateMsg(x: unknown): x is StateMsg {
  return (
    isObj(x) &&
    x.type === "state" &&
    isStr(x.state) &&
    isNum(x.last_sample) &&
    isNum(x.data_gen) &&
    (x.detail === undefined || x.detail === null || isStr(x.detail))
  );
}

export type ProgressMsg = { type: "progress"; last_sample: number; data_gen: number };

export function isProgressMsg(x: unknown): x is ProgressMsg {
  return isObj(x) && x.type === "progress" && isNum(x.last_sample) && isNum(x.data_gen);
}

export type PretrigProgressMsg = { type: "pretrig_progress"; ms_left: number; ms_total: number };

export function isPretrigProgressMsg(x: unknown): x is PretrigProgressMsg {
  return isObj(x) && x.type === "pretrig_progress" && isNum(x.ms_left) && isNum(x.ms_total);
}

export type LogMsg = { type: "log"; line: string };

export function isLogMsg(x: unknown): x is LogMsg {
  return isObj(x) && x.type === "log" && isStr(x.line);
}

export type CaptureRefusedMsg = { type: "capture_refused"; reason: string; subject: CaptureSubject };

export function isCaptureRefusedMsg(x: unknown): x is CaptureRefusedMsg {
  return isObj(x) && x.type === "capture_refused" && isStr(x.reason) && isCaptureSubject(x.subject);
}

export type LogHistoryMsg = { type: "log_history"; lines: string[] };

export function isLogHistoryMsg(x: unknown): x is LogHistoryMsg {
  return isObj(x) && x.type === "log_history" && isArr(x.lines) && x.lines.every(isStr);
}

export type NextTransitionMsg = { type: "next_transition"; id: number; sample: number | null };

export function isNextTransitionMsg(x: unknown): x is NextTransitionMsg {
  return isObj(x) && x.type === "next_transition" && isNum(x.id) && (x.sample === null || isNum(x.sample));
}

export type CapabilitiesMsg = {
  type: "capabilities";
  id: number;
  device: string;
  sample_rates: number[];
  sample_depths: number[];
  logic_levels: (number | null)[];
  custom_threshold: ThresholdRange | null;
  logic_level_groups: string[];
  probes: string[];
  state_clock_channels: number[];
  default_state_edge: string;
  industrial_inputs: IndustrialInputInfo[];
  channel_pulls: boolean;
  per_channel_threshold: boolean;
  pattern_generator: boolean;
  signal_generator: boolean;
  differential_pairs: DifferentialPair[];
  channel_io: ChannelIoCaps | null;
  pre_trig_limit: PreTrigLimit | null;
  trigger_engines: number;
  can_ext_trig_in: boolean;
  can_ext_trig_out: boolean;
  trig_timing: TrigTiming;
  error: string | null;
};

export function isCapabilitiesMsg(x: unknown): x is CapabilitiesMsg {
  return (
    isObj(x) &&
    x.type === "capabilities" &&
    isNum(x.id) &&
    isStr(x.device) &&
    isArr(x.sample_rates) &&
    x.sample_rates.every(isNum) &&
    isArr(x.sample_depths) &&
    x.sample_depths.every(isNum) &&
    isArr(x.logic_levels) &&
    x.logic_levels.every((v) => v === null || isNum(v)) &&
    (x.custom_threshold === null || isThresholdRange(x.custom_threshold)) &&
    isArr(x.logic_level_groups) &&
    x.logic_level_groups.every(isStr) &&
    isArr(x.probes) &&
    x.probes.every(isStr) &&
    isArr(x.state_clock_channels) &&
    x.state_clock_channels.every(isNum) &&
    isStr(x.default_state_edge) &&
    isArr(x.industrial_inputs) &&
    x.industrial_inputs.every(isIndustrialInputInfo) &&
    isBool(x.channel_pulls) &&
    isBool(x.per_channel_threshold) &&
    isBool(x.pattern_generator) &&
    isBool(x.signal_generator) &&
    isArr(x.differential_pairs) &&
    x.differential_pairs.every(isDifferentialPair) &&
    (x.channel_io === null || isChannelIoCaps(x.channel_io)) &&
    (x.pre_trig_limit === null || isPreTrigLimit(x.pre_trig_limit)) &&
    isNum(x.trigger_engines) &&
    isBool(x.can_ext_trig_in) &&
    isBool(x.can_ext_trig_out) &&
    isTrigTiming(x.trig_timing) &&
    (x.error === null || isStr(x.error))
  );
}

export type HwDevicesMsg = { type: "hw_devices"; id: number | null; devices: HwDeviceInfo[]; monitor_active: boolean; demo: string[] };

export function isHwDevicesMsg(x: unknown): x is HwDevicesMsg {
  return (
    isObj(x) &&
    x.type === "hw_devices" &&
    (x.id === null || isNum(x.id)) &&
    isArr(x.devices) &&
    x.devices.every(isHwDeviceInfo) &&
    isBool(x.monitor_active) &&
    isArr(x.demo) &&
    x.demo.every(isStr)
  );
}

export type ScriptsMsg = { type: "scripts"; scripts: LibraryScriptInfo[]; library_dir: string; library_dir_pinned: boolean; vscode_path: string | null };

export function isScriptsMsg(x: unknown): x is ScriptsMsg {
  return (
    isObj(x) &&
    x.type === "scripts" &&
    isArr(x.scripts) &&
    x.scripts.every(isLibraryScriptInfo) &&
    isStr(x.library_dir) &&
    isBool(x.library_dir_pinned) &&
    (x.vscode_path === null || isStr(x.vscode_path))
  );
}

export type ScriptSyncMsg = {
  type: "script_sync";
  status: ScriptSyncStatus;
  downloaded: number;
  updated: number;
  skipped: number;
  failed: number;
  error: string | null;
};

export function isScriptSyncMsg(x: unknown): x is ScriptSyncMsg {
  return (
    isObj(x) &&
    x.type === "script_sync" &&
    isScriptSyncStatus(x.status) &&
    isNum(x.downloaded) &&
    isNum(x.updated) &&
    isNum(x.skipped) &&
    isNum(x.failed) &&
    (x.error === null || isStr(x.error))
  );
}

export type ScriptFileAccessRequestMsg = { type: "script_file_access_request"; file_name: string; path: string };

export function isScriptFileAccessRequestMsg(x: unknown): x is ScriptFileAccessRequestMsg {
  return isObj(x) && x.type === "script_file_access_request" && isStr(x.file_name) && isStr(x.path);
}

export type OnlineScriptsMsg = { type: "online_scripts"; id: number; scripts: OnlineScriptEntry[]; error: string | null };

export function isOnlineScriptsMsg(x: unknown): x is OnlineScriptsMsg {
  return (
    isObj(x) && x.type === "online_scripts" && isNum(x.id) && isArr(x.scripts) && x.scripts.every(isOnlineScriptEntry) && (x.error === null || isStr(x.error))
  );
}

export type ScriptDetailsMsg = { type: "script_details"; id: number; details: ScriptDetailInfo | null; error: string | null };

export function isScriptDetailsMsg(x: unknown): x is ScriptDetailsMsg {
  return (
    isObj(x) && x.type === "script_details" && isNum(x.id) && (x.details === null || isScriptDetailInfo(x.details)) && (x.error === null || isStr(x.error))
  );
}

export type ScriptOpResultMsg = {
  type: "script_op_result";
  id: number;
  error: string | null;
  affected: string[];
  skipped_modified: string[];
  failed: string[];
};

export function isScriptOpResultMsg(x: unknown): x is ScriptOpResultMsg {
  return (
    isObj(x) &&
    x.type === "script_op_result" &&
    isNum(x.id) &&
    (x.error === null || isStr(x.error)) &&
    isArr(x.affected) &&
    x.affected.every(isStr) &&
    isArr(x.skipped_modified) &&
    x.skipped_modified.every(isStr) &&
    isArr(x.failed) &&
    x.failed.every(isStr)
  );
}

export type ScriptUsageMsg = { type: "script_usage"; id: number; usage: ScriptUsageEntry[] };

export function isScriptUsageMsg(x: unknown): x is ScriptUsageMsg {
  return isObj(x) && x.type === "script_usage" && isNum(x.id) && isArr(x.usage) && x.usage.every(isScriptUsageEntry);
}

export type ScriptGuiMsg = { type: "script_gui"; id: number; n_pages: number; page: number; items: GuiItem[]; error: string | null; logs: string[] };

export function isScriptGuiMsg(x: unknown): x is ScriptGuiMsg {
  return (
    isObj(x) &&
    x.type === "script_gui" &&
    isNum(x.id) &&
    isNum(x.n_pages) &&
    isNum(x.page) &&
    isArr(x.items) &&
    x.items.every(isGuiItem) &&
    (x.error === null || isStr(x.error)) &&
    isArr(x.logs) &&
    x.logs.every(isStr)
  );
}

export type AddDecoderResultMsg = { type: "add_decoder_result"; id: number; error: string | null; instance_name: string | null };

export function isAddDecoderResultMsg(x: unknown): x is AddDecoderResultMsg {
  return (
    isObj(x) && x.type === "add_decoder_result" && isNum(x.id) && (x.error === null || isStr(x.error)) && (x.instance_name === null || isStr(x.instance_name))
  );
}

export type DecodersMsg = { type: "decoders"; decoders: DecoderInstanceInfo[] };

export function isDecodersMsg(x: unknown): x is DecodersMsg {
  return isObj(x) && x.type === "decoders" && isArr(x.decoders) && x.decoders.every(isDecoderInstanceInfo);
}

export type VacsMsg = { type: "vacs"; id: number; instance_id: number; vacs: VacInfo[] };

export function isVacsMsg(x: unknown): x is VacsMsg {
  return isObj(x) && x.type === "vacs" && isNum(x.id) && isNum(x.instance_id) && isArr(x.vacs) && x.vacs.every(isVacInfo);
}

export type DecodeProgressMsg = { type: "decode_progress"; instance_id: number; progress: number; items: number; sub_items: number; done: boolean };

export function isDecodeProgressMsg(x: unknown): x is DecodeProgressMsg {
  return isObj(x) && x.type === "decode_progress" && isNum(x.instance_id) && isNum(x.progress) && isNum(x.items) && isNum(x.sub_items) && isBool(x.done);
}

export type AddPatternResultMsg = { type: "add_pattern_result"; id: number; error: string | null; instance_name: string | null };

export function isAddPatternResultMsg(x: unknown): x is AddPatternResultMsg {
  return (
    isObj(x) && x.type === "add_pattern_result" && isNum(x.id) && (x.error === null || isStr(x.error)) && (x.instance_name === null || isStr(x.instance_name))
  );
}

export type PatternGeneratorMsg = { type: "pattern_generator"; generator: PatternGeneratorInfo | null; generate_on_trigger: boolean };

export function isPatternGeneratorMsg(x: unknown): x is PatternGeneratorMsg {
  return isObj(x) && x.type === "pattern_generator" && (x.generator === null || isPatternGeneratorInfo(x.generator)) && isBool(x.generate_on_trigger);
}

export type AddBuilderResultMsg = { type: "add_builder_result"; id: number; error: string | null; instance_name: string | null };

export function isAddBuilderResultMsg(x: unknown): x is AddBuilderResultMsg {
  return (
    isObj(x) && x.type === "add_builder_result" && isNum(x.id) && (x.error === null || isStr(x.error)) && (x.instance_name === null || isStr(x.instance_name))
  );
}

export type GenerationMsg = {
  type: "generation";
  samples: number;
  sample_rate: number;
  data_gen: number;
  channels: GenerationChannelInfo[];
  builders: BuilderInstanceInfo[];
};

export function isGenerationMsg(x: unknown): x is GenerationMsg {
  return (
    isObj(x) &&
    x.type === "generation" &&
    isNum(x.samples) &&
    isNum(x.sample_rate) &&
    isNum(x.data_gen) &&
    isArr(x.channels) &&
    x.channels.every(isGenerationChannelInfo) &&
    isArr(x.builders) &&
    x.builders.every(isBuilderInstanceInfo)
  );
}

export type PatternPreviewMsg = { type: "pattern_preview"; status: PatternPreviewStatus; error: string | null; logs: string[] };

export function isPatternPreviewMsg(x: unknown): x is PatternPreviewMsg {
  return (
    isObj(x) && x.type === "pattern_preview" && isPatternPreviewStatus(x.status) && (x.error === null || isStr(x.error)) && isArr(x.logs) && x.logs.every(isStr)
  );
}

export type BaudDetectMsg = { type: "baud_detect"; id: number; real: number | null; nearest: number | null };

export function isBaudDetectMsg(x: unknown): x is BaudDetectMsg {
  return isObj(x) && x.type === "baud_detect" && isNum(x.id) && (x.real === null || isNum(x.real)) && (x.nearest === null || isNum(x.nearest));
}

export type PacketsMsg = { type: "packets"; id: number; total: number; packets: PacketRow[] };

export function isPacketsMsg(x: unknown): x is PacketsMsg {
  return isObj(x) && x.type === "packets" && isNum(x.id) && isNum(x.total) && isArr(x.packets) && x.packets.every(isPacketRow);
}

export type PacketGroupsMsg = { type: "packet_groups"; id: number; total: number; groups: PacketGroupRow[] };

export function isPacketGroupsMsg(x: unknown): x is PacketGroupsMsg {
  return isObj(x) && x.type === "packet_groups" && isNum(x.id) && isNum(x.total) && isArr(x.groups) && x.groups.every(isPacketGroupRow);
}

export type ItemRowsMsg = { type: "item_rows"; id: number; total: number; items: ItemRow[] };

export function isItemRowsMsg(x: unknown): x is ItemRowsMsg {
  return isObj(x) && x.type === "item_rows" && isNum(x.id) && isNum(x.total) && isArr(x.items) && x.items.every(isItemRow);
}

export type HexRowsMsg = { type: "hex_rows"; id: number; total: number; bytes: HexByteRow[] };

export function isHexRowsMsg(x: unknown): x is HexRowsMsg {
  return isObj(x) && x.type === "hex_rows" && isNum(x.id) && isNum(x.total) && isArr(x.bytes) && x.bytes.every(isHexByteRow);
}

export type HexMatchMsg = { type: "hex_match"; id: number; index: number | null; ordinal: number; count: number };

export function isHexMatchMsg(x: unknown): x is HexMatchMsg {
  return isObj(x) && x.type === "hex_match" && isNum(x.id) && (x.index === null || isNum(x.index)) && isNum(x.ordinal) && isNum(x.count);
}

export type MarkerAddedMsg = { type: "marker_added"; id: number; marker_id: number };

export function isMarkerAddedMsg(x: unknown): x is MarkerAddedMsg {
  return isObj(x) && x.type === "marker_added" && isNum(x.id) && isNum(x.marker_id);
}

export type MeasureAddedMsg = { type: "measure_added"; id: number; measure_id: number };

export function isMeasureAddedMsg(x: unknown): x is MeasureAddedMsg {
  return isObj(x) && x.type === "measure_added" && isNum(x.id) && isNum(x.measure_id);
}

export type AnnotationsMsg = { type: "annotations"; markers: MarkerInfo[]; measures: MeasureInfo[] };

export function isAnnotationsMsg(x: unknown): x is AnnotationsMsg {
  return isObj(x) && x.type === "annotations" && isArr(x.markers) && x.markers.every(isMarkerInfo) && isArr(x.measures) && x.measures.every(isMeasureInfo);
}

export type OverlayMsg = { type: "overlay"; active: boolean; can_undo: boolean; can_redo: boolean; channels: OverlayChannelInfo[] };

export function isOverlayMsg(x: unknown): x is OverlayMsg {
  return (
    isObj(x) &&
    x.type === "overlay" &&
    isBool(x.active) &&
    isBool(x.can_undo) &&
    isBool(x.can_redo) &&
    isArr(x.channels) &&
    x.channels.every(isOverlayChannelInfo)
  );
}

export type ServerMsg =
  | ServerInfoMsg
  | HelloMsg
  | FileInfoMsg
  | DeviceInfoMsg
  | FirmwareStatusMsg
  | FirmwareProgressMsg
  | FirmwareDoneMsg
  | DeviceSerialSetMsg
  | FtdiResetDoneMsg
  | AutosaveStateMsg
  | CrashStateMsg
  | ReportTextMsg
  | ReportSentMsg
  | ProxyStateMsg
  | WorkspaceDuplicatedMsg
  | IoProgressMsg
  | IoDoneMsg
  | BusyMsg
  | ErrorMsg
  | FileStateMsg
  | UiStateMsg
  | DeviceOfferMsg
  | DeviceAttachedMsg
  | WorkspacesMsg
  | WorkspaceClosedMsg
  | CaptureConfigMsg
  | TriggerCountMsg
  | StateMsg
  | ProgressMsg
  | PretrigProgressMsg
  | LogMsg
  | CaptureRefusedMsg
  | LogHistoryMsg
  | NextTransitionMsg
  | CapabilitiesMsg
  | HwDevicesMsg
  | ScriptsMsg
  | ScriptSyncMsg
  | ScriptFileAccessRequestMsg
  | OnlineScriptsMsg
  | ScriptDetailsMsg
  | ScriptOpResultMsg
  | ScriptUsageMsg
  | ScriptGuiMsg
  | AddDecoderResultMsg
  | DecodersMsg
  | VacsMsg
  | DecodeProgressMsg
  | AddPatternResultMsg
  | PatternGeneratorMsg
  | AddBuilderResultMsg
  | GenerationMsg
  | PatternPreviewMsg
  | BaudDetectMsg
  | PacketsMsg
  | PacketGroupsMsg
  | ItemRowsMsg
  | HexRowsMsg
  | HexMatchMsg
  | MarkerAddedMsg
  | MeasureAddedMsg
  | AnnotationsMsg
  | OverlayMsg;

const serverMsgChecks = new Map<string, (x: Json) => boolean>([
  ["server_info", isServerInfoMsg],
  ["hello", isHelloMsg],
  ["file_info", isFileInfoMsg],
  ["device_info", isDeviceInfoMsg],
  ["firmware_status", isFirmwareStatusMsg],
  ["firmware_progress", isFirmwareProgressMsg],
  ["firmware_done", isFirmwareDoneMsg],
  ["device_serial_set", isDeviceSerialSetMsg],
  ["ftdi_reset_done", isFtdiResetDoneMsg],
  ["autosave_state", isAutosaveStateMsg],
  ["crash_state", isCrashStateMsg],
  ["report_text", isReportTextMsg],
  ["report_sent", isReportSentMsg],
  ["proxy_state", isProxyStateMsg],
  ["workspace_duplicated", isWorkspaceDuplicatedMsg],
  ["io_progress", isIoProgressMsg],
  ["io_done", isIoDoneMsg],
  ["busy", isBusyMsg],
  ["error", isErrorMsg],
  ["file_state", isFileStateMsg],
  ["ui_state", isUiStateMsg],
  ["device_offer", isDeviceOfferMsg],
  ["device_attached", isDeviceAttachedMsg],
  ["workspaces", isWorkspacesMsg],
  ["workspace_closed", isWorkspaceClosedMsg],
  ["capture_config", isCaptureConfigMsg],
  ["trigger_count", isTriggerCountMsg],
  ["state", isStateMsg],
  ["progress", isProgressMsg],
  ["pretrig_progress", isPretrigProgressMsg],
  ["log", isLogMsg],
  ["capture_refused", isCaptureRefusedMsg],
  ["log_history", isLogHistoryMsg],
  ["next_transition", isNextTransitionMsg],
  ["capabilities", isCapabilitiesMsg],
  ["hw_devices", isHwDevicesMsg],
  ["scripts", isScriptsMsg],
  ["script_sync", isScriptSyncMsg],
  ["script_file_access_request", isScriptFileAccessRequestMsg],
  ["online_scripts", isOnlineScriptsMsg],
  ["script_details", isScriptDetailsMsg],
  ["script_op_result", isScriptOpResultMsg],
  ["script_usage", isScriptUsageMsg],
  ["script_gui", isScriptGuiMsg],
  ["add_decoder_result", isAddDecoderResultMsg],
  ["decoders", isDecodersMsg],
  ["vacs", isVacsMsg],
  ["decode_progress", isDecodeProgressMsg],
  ["add_pattern_result", isAddPatternResultMsg],
  ["pattern_generator", isPatternGeneratorMsg],
  ["add_builder_result", isAddBuilderResultMsg],
  ["generation", isGenerationMsg],
  ["pattern_preview", isPatternPreviewMsg],
  ["baud_detect", isBaudDetectMsg],
  ["packets", isPacketsMsg],
  ["packet_groups", isPacketGroupsMsg],
  ["item_rows", isItemRowsMsg],
  ["hex_rows", isHexRowsMsg],
  ["hex_match", isHexMatchMsg],
  ["marker_added", isMarkerAddedMsg],
  ["measure_added", isMeasureAddedMsg],
  ["annotations", isAnnotationsMsg],
  ["overlay", isOverlayMsg],
]);

/** The message a value is, when it is one the server sends with every member of its kind's type; else null. */
export function readServerMsg(x: unknown): ServerMsg | null {
  if (!isObj(x) || !isStr(x.type)) return null;
  const check = serverMsgChecks.get(x.type);
  return check && check(x) ? (x as ServerMsg) : null;
}

/** Each message with every member at its least value: false, 0, "", null, [] and an enumeration's first. */
export const blankServerMsgs: { [K in ServerMsg["type"]]: () => Extract<ServerMsg, { type: K }> } = {
  server_info: () => ({ type: "server_info", protocol: 0, version: "", commit: "", date: "", script_api: 0, sdk: "" }),
  hello: () => ({
    type: "hello",
    protocol: 0,
    workspace_id: 0,
    device_name: "",
    sample_rate: 0,
    requested_samples: 0,
    channels: [],
    state: "",
    last_sample: 0,
    data_gen: 0,
  }),
  file_info: () => ({ type: "file_info", id: 0, device: "", device_name: "", channels: 0, sample_rate: 0, requested_samples: 0, error: null }),
  device_info: () => ({ type: "device_info", id: 0, serial: "", model: "", error: null, rows: [] }),
  firmware_status: () => ({ type: "firmware_status", id: 0, serial: "", model: "", release: "", state: "up_to_date", images: [], error: null }),
  firmware_progress: () => ({ type: "firmware_progress", step: "", done: 0, total: 0 }),
  firmware_done: () => ({ type: "firmware_done", error: null }),
  device_serial_set: () => ({ type: "device_serial_set", id: 0, serial: "", error: null }),
  ftdi_reset_done: () => ({ type: "ftdi_reset_done", id: 0, error: null }),
  autosave_state: () => ({ type: "autosave_state", enabled: false, interval_s: 0, max_mb: 0, dir: "", recovered: [] }),
  crash_state: () => ({ type: "crash_state", crashes: [], log_dir: "", can_send_report: false }),
  report_text: () => ({ type: "report_text", id: 0, text: "" }),
  report_sent: () => ({ type: "report_sent", id: 0, error: null }),
  proxy_state: () => ({ type: "proxy_state", mode: "direct", host: "", port: 0, user: "", has_password: false, effective: null, note: null }),
  workspace_duplicated: () => ({ type: "workspace_duplicated", id: 0, workspace_id: 0 }),
  io_progress: () => ({ type: "io_progress", op: "", done: 0, total: 0 }),
  io_done: () => ({ type: "io_done", op: "", path: "", error: null }),
  busy: () => ({ type: "busy", id: null, reason: "" }),
  error: () => ({ type: "error", id: null, code: "", message: "" }),
  file_state: () => ({ type: "file_state", path: null, dirty: false, legacy: false }),
  ui_state: () => ({ type: "ui_state", state: "" }),
  device_offer: () => ({ type: "device_offer", captured_on: "", serial: "", description: "" }),
  device_attached: () => ({ type: "device_attached", device: "", device_name: "", channels: [] }),
  workspaces: () => ({ type: "workspaces", id: 0, workspaces: [] }),
  workspace_closed: () => ({ type: "workspace_closed", workspace_id: 0 }),
  capture_config: () => ({
    type: "capture_config",
    sample_rate: 0,
    requested_samples: 0,
    mode: "",
    state_clock_channel: null,
    state_edge: null,
    logic_levels: [],
    channel_thresholds: [],
    industrial: [],
    pulls: [],
    probes: [],
    trigger: null,
    trigger_count: 0,
    edited_channels: [],
    operation: "",
    generator_samples: 0,
    generator_loop: false,
    channel_io: [],
    differential: [],
  }),
  trigger_count: () => ({ type: "trigger_count", count: 0 }),
  state: () => ({ type: "state", state: "", last_sample: 0, data_gen: 0 }),
  progress: () => ({ type: "progress", last_sample: 0, data_gen: 0 }),
  pretrig_progress: () => ({ type: "pretrig_progress", ms_left: 0, ms_total: 0 }),
  log: () => ({ type: "log", line: "" }),
  capture_refused: () => ({ type: "capture_refused", reason: "", subject: "device" }),
  log_history: () => ({ type: "log_history", lines: [] }),
  next_transition: () => ({ type: "next_transition", id: 0, sample: null }),
  capabilities: () => ({
    type: "capabilities",
    id: 0,
    device: "",
    sample_rates: [],
    sample_depths: [],
    logic_levels: [],
    custom_threshold: null,
    logic_level_groups: [],
    probes: [],
    state_clock_channels: [],
    default_state_edge: "",
    industrial_inputs: [],
    channel_pulls: false,
    per_channel_threshold: false,
    pattern_generator: false,
    signal_generator: false,
    differential_pairs: [],
    channel_io: null,
    pre_trig_limit: null,
    trigger_engines: 0,
    can_ext_trig_in: false,
    can_ext_trig_out: false,
    trig_timing: { base_clock_hz: 0, delta_time_bits: 0, clk_div_bits: 0, min_clock_hz: 0, max_steps: 0 },
    error: null,
  }),
  hw_devices: () => ({ type: "hw_devices", id: null, devices: [], monitor_active: false, demo: [] }),
  scripts: () => ({ type: "scripts", scripts: [], library_dir: "", library_dir_pinned: false, vscode_path: null }),
  script_sync: () => ({ type: "script_sync", status: "started", downloaded: 0, updated: 0, skipped: 0, failed: 0, error: null }),
  script_file_access_request: () => ({ type: "script_file_access_request", file_name: "", path: "" }),
  online_scripts: () => ({ type: "online_scripts", id: 0, scripts: [], error: null }),
  script_details: () => ({ type: "script_details", id: 0, details: null, error: null }),
  script_op_result: () => ({ type: "script_op_result", id: 0, error: null, affected: [], skipped_modified: [], failed: [] }),
  script_usage: () => ({ type: "script_usage", id: 0, usage: [] }),
  script_gui: () => ({ type: "script_gui", id: 0, n_pages: 0, page: 0, items: [], error: null, logs: [] }),
  add_decoder_result: () => ({ type: "add_decoder_result", id: 0, error: null, instance_name: null }),
  decoders: () => ({ type: "decoders", decoders: [] }),
  vacs: () => ({ type: "vacs", id: 0, instance_id: 0, vacs: [] }),
  decode_progress: () => ({ type: "decode_progress", instance_id: 0, progress: 0, items: 0, sub_items: 0, done: false }),
  add_pattern_result: () => ({ type: "add_pattern_result", id: 0, error: null, instance_name: null }),
  pattern_generator: () => ({ type: "pattern_generator", generator: null, generate_on_trigger: false }),
  add_builder_result: () => ({ type: "add_builder_result", id: 0, error: null, instance_name: null }),
  generation: () => ({ type: "generation", samples: 0, sample_rate: 0, data_gen: 0, channels: [], builders: [] }),
  pattern_preview: () => ({ type: "pattern_preview", status: "started", error: null, logs: [] }),
  baud_detect: () => ({ type: "baud_detect", id: 0, real: 0, nearest: 0 }),
  packets: () => ({ type: "packets", id: 0, total: 0, packets: [] }),
  packet_groups: () => ({ type: "packet_groups", id: 0, total: 0, groups: [] }),
  item_rows: () => ({ type: "item_rows", id: 0, total: 0, items: [] }),
  hex_rows: () => ({ type: "hex_rows", id: 0, total: 0, bytes: [] }),
  hex_match: () => ({ type: "hex_match", id: 0, index: null, ordinal: 0, count: 0 }),
  marker_added: () => ({ type: "marker_added", id: 0, marker_id: 0 }),
  measure_added: () => ({ type: "measure_added", id: 0, measure_id: 0 }),
  annotations: () => ({ type: "annotations", markers: [], measures: [] }),
  overlay: () => ({ type: "overlay", active: false, can_undo: false, can_redo: false, channels: [] }),
};

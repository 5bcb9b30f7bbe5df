// Server text messages checked and read into `ServerMsg`; a message that does
// not decode gives null and is dropped by the link, never half-applied.
import { errorText, parseJson, isArr, isBool, isNum, isObj, isStr, listOf, num, shaped, str, type Json } from "./check";
import type { CaptureSettings, ChannelInfo, ServerMsg } from "./serverMessages";

const idOf = (m: Json) => (isNum(m.id) ? m.id : null);
const numOrNull = (v: unknown) => (isNum(v) ? v : null);

export function readCaptureSettings(m: Json): CaptureSettings {
  const state = m.mode === "state";
  return {
    mode: state ? "state" : "timing",
    stateClockChannel: state && isNum(m.state_clock_channel) ? m.state_clock_channel : null,
    stateEdge: state && isStr(m.state_edge) ? m.state_edge : null,
    trigger: isObj(m.trigger) ? m.trigger : null,
    triggerCount: num(m.trigger_count),
    levels: listOf(m.logic_levels, isNum),
    channelThresholds: listOf(m.channel_thresholds, isNum),
    industrial: listOf(m.industrial, (x) => !!x && typeof x === "object"),
    pulls: listOf(m.pulls, isStr),
    probes: listOf(m.probes, isStr),
    operation: isStr(m.operation) ? m.operation : "capture",
    generatorSamples: num(m.generator_samples),
    generatorLoop: m.generator_loop === true,
    channelIo: listOf(m.channel_io, isStr),
    differential: listOf(m.differential, isBool),
  };
}

/** The server lists channels in order; the page numbers them. */
function readChannels(v: unknown): ChannelInfo[] | null {
  if (!isArr(v) || !v.length) return null;
  return v.map((c, i) => {
    const o = isObj(c) ? c : {};
    return {
      index: i,
      name: isStr(o.name) ? o.name : `Channel ${i + 1}`,
      color: isStr(o.color) ? o.color : "#888888",
      ch_label: isStr(o.ch_label) ? o.ch_label : `CH${i + 1}`,
    };
  });
}

type Reader = (m: Json) => ServerMsg | null;

const readers: Record<string, Reader> = {
  hello: (m) =>
    shaped(m, { workspace_id: isNum, device_name: isStr, state: isStr, channels: isArr })
      ? {
          type: "hello",
          workspaceId: numOrNull(m.workspace_id),
          sampleRate: numOrNull(m.sample_rate),
          requestedSamples: numOrNull(m.requested_samples),
          lastSample: num(m.last_sample),
          dataGen: num(m.data_gen),
          deviceName: str(m.device_name),
          channels: readChannels(m.channels),
          state: isStr(m.state) ? m.state : "idle",
        }
      : null,
  state: (m) =>
    shaped(m, { detail: isStr }, { state: isStr })
      ? { type: "state", state: m.state as string, detail: str(m.detail), lastSample: numOrNull(m.last_sample), dataGen: numOrNull(m.data_gen) }
      : null,
  progress: (m) => ({ type: "progress", lastSample: numOrNull(m.last_sample), dataGen: numOrNull(m.data_gen) }),
  capture_config: (m) =>
    shaped(m, { mode: isStr, edited_channels: isArr, operation: isStr })
      ? {
          type: "capture_config",
          settings: readCaptureSettings(m),
          editedChannels: listOf(m.edited_channels, isNum),
          sampleRate: numOrNull(m.sample_rate),
          requestedSamples: numOrNull(m.requested_samples),
        }
      : null,
  trigger_count: (m) => ({ type: "trigger_count", count: num(m.count) }),
  pretrig_progress: (m) => ({ type: "pretrig_progress", msLeft: num(m.ms_left), msTotal: num(m.ms_total) }),
  capture_refused: (m) => ({ type: "capture_refused", reason: String(m.reason ?? ""), subject: String(m.subject ?? "") }),
  log: (m) => ({ type: "log", line: str(m.line) }),
  log_history: (m) => (shaped(m, { lines: isArr }) ? { type: "log_history", lines: isArr(m.lines) ? (m.lines as string[]).slice(-5000) : [] } : null),
  workspace_closed: (m) => ({ type: "workspace_closed", workspaceId: numOrNull(m.workspace_id) }),
  io_progress: (m) => ({ type: "io_progress", op: String(m.op), done: num(m.done), total: numOrNull(m.total) }),
  io_done: (m) => ({ type: "io_done", op: String(m.op), error: str(m.error), path: str(m.path) }),
  firmware_status: (m) => ({ type: "firmware_status", id: idOf(m), body: m }),
  firmware_progress: (m) => ({ type: "firmware_progress", step: str(m.step), done: num(m.done), total: num(m.total) }),
  firmware_done: (m) => ({ type: "firmware_done", error: str(m.error), total: numOrNull(m.total) }),
  device_offer: (m) => ({
    type: "device_offer",
    capturedOn: String(m.captured_on ?? ""),
    serial: String(m.serial ?? ""),
    description: String(m.description ?? ""),
  }),
  device_attached: (m) => ({ type: "device_attached", device: String(m.device ?? ""), deviceName: String(m.device_name ?? "") }),
  overlay: (m) => ({
    type: "overlay",
    active: m.active === true,
    canUndo: m.can_undo === true,
    canRedo: m.can_redo === true,
    channels: isArr(m.channels) ? m.channels : [],
  }),
  busy: (m) => ({ type: "busy", id: idOf(m), reason: String(m.reason ?? "") }),
  error: (m) => ({
    type: "error",
    id: idOf(m),
    code: str(m.code),
    message: isStr(m.message) ? m.message : "",
    text: errorText(m),
  }),
  file_state: (m) => ({ type: "file_state", path: str(m.path), dirty: m.dirty === true, legacy: m.legacy === true }),
  ui_state: (m) => ({ type: "ui_state", state: str(m.state) }),
  annotations: (m) =>
    shaped(m, { markers: isArr, measures: isArr }) ? { type: "annotations", markers: listOf(m.markers, isObj), measures: listOf(m.measures, isObj) } : null,
  generation: (m) =>
    shaped(m, { channels: isArr, builders: isArr })
      ? {
          type: "generation",
          samples: num(m.samples),
          sampleRate: num(m.sample_rate),
          dataGen: num(m.data_gen),
          channels: isArr(m.channels) ? m.channels : [],
          builders: isArr(m.builders) ? m.builders : [],
        }
      : null,
  pattern_generator: (m) => ({
    type: "pattern_generator",
    generator: isObj(m.generator) ? m.generator : null,
    generateOnTrigger: m.generate_on_trigger !== false,
  }),
  pattern_preview: (m) => ({
    type: "pattern_preview",
    status: isStr(m.status) ? m.status : "idle",
    error: str(m.error),
    logs: isArr(m.logs) ? m.logs.map((l) => String(l)) : null,
  }),
  vacs: (m) => ({ type: "vacs", id: idOf(m), instanceId: num(m.instance_id, -1), body: m }),
  decoders: (m) => (shaped(m, { decoders: isArr }) ? { type: "decoders", decoders: listOf(m.decoders, isObj) } : null),
  decode_progress: (m) =>
    shaped(m, {}, { instance_id: isNum })
      ? {
          type: "decode_progress",
          instanceId: m.instance_id as number,
          progress: num(m.progress),
          items: num(m.items),
          subItems: num(m.sub_items),
          done: m.done === true,
        }
      : null,
};

/** One text message read into its kind; null when it is not JSON, not an object, or a field has the wrong type. */
export function decodeServerText(text: string): ServerMsg | null {
  return decodeServerMsg(parseJson(text));
}

export function decodeServerMsg(raw: unknown): ServerMsg | null {
  if (!isObj(raw) || !isStr(raw.type)) return null;
  if (raw.id !== undefined && raw.id !== null && !isNum(raw.id)) return null;
  const read = readers[raw.type];
  if (read) return read(raw);
  return { type: "reply", tag: raw.type, id: idOf(raw), body: raw };
}

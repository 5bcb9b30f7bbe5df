// What the server sends to a workspace connection, as the page reads it.
import type { Json } from "./check";

export type ChannelInfo = { index: number; name: string; color: string; ch_label: string };

/** The capture settings the server announced with `capture_config`. */
export type CaptureSettings = {
  mode: "timing" | "state";
  stateClockChannel: number | null;
  stateEdge: string | null;
  trigger: Json | null;
  triggerCount: number;
  levels: number[];
  channelThresholds: number[];
  industrial: Json[];
  pulls: string[];
  probes: string[];
  operation: string;
  generatorSamples: number;
  generatorLoop: boolean;
  channelIo: string[];
  differential: boolean[];
};

export type Hello = {
  type: "hello";
  workspaceId: number | null;
  sampleRate: number | null;
  requestedSamples: number | null;
  lastSample: number;
  dataGen: number;
  deviceName: string | null;
  channels: ChannelInfo[] | null;
  state: string;
};

export type GenerationInfo = { samples: number; sampleRate: number; dataGen: number; channels: unknown[]; builders: unknown[] };
export type OverlayInfo = { active: boolean; canUndo: boolean; canRedo: boolean; channels: unknown[] };
export type FileInfo = { path: string | null; dirty: boolean; legacy: boolean };
export type DecodeProgress = { progress: number; items: number; subItems: number; done: boolean };

/** Messages the stores apply; `id` is kept where a waiting request may be answered by one. */
export type ServerMsg =
  | Hello
  | { type: "state"; state: string; detail: string | null; lastSample: number | null; dataGen: number | null }
  | { type: "progress"; lastSample: number | null; dataGen: number | null }
  | { type: "capture_config"; settings: CaptureSettings; editedChannels: number[]; sampleRate: number | null; requestedSamples: number | null }
  | { type: "trigger_count"; count: number }
  | { type: "pretrig_progress"; msLeft: number; msTotal: number }
  | { type: "capture_refused"; reason: string; subject: string }
  | { type: "log"; line: string | null }
  | { type: "log_history"; lines: string[] }
  | { type: "workspace_closed"; workspaceId: number | null }
  | { type: "io_progress"; op: string; done: number; total: number | null }
  | { type: "io_done"; op: string; error: string | null; path: string | null }
  | { type: "firmware_status"; id: number | null; body: Json }
  | { type: "firmware_progress"; step: string | null; done: number; total: number }
  | { type: "firmware_done"; error: string | null; total: number | null }
  | { type: "device_offer"; capturedOn: string; serial: string; description: string }
  | { type: "device_attached"; device: string; deviceName: string }
  | ({ type: "overlay" } & OverlayInfo)
  | { type: "busy"; id: number | null; reason: string }
  | { type: "error"; id: number | null; code: string | null; message: string; text: string }
  | ({ type: "file_state" } & FileInfo)
  | { type: "ui_state"; state: string | null }
  | { type: "annotations"; markers: Json[]; measures: Json[] }
  | ({ type: "generation" } & GenerationInfo)
  | { type: "pattern_generator"; generator: Json | null; generateOnTrigger: boolean }
  | { type: "pattern_preview"; status: string; error: string | null; logs: string[] | null }
  | { type: "vacs"; id: number | null; instanceId: number; body: Json }
  | { type: "decoders"; decoders: Json[] }
  | ({ type: "decode_progress"; instanceId: number } & DecodeProgress)
  /** An answer the page only pairs with its request: the message as sent. */
  | { type: "reply"; tag: string; id: number | null; body: Json };

export type ServerTag = ServerMsg["type"];

// What a workspace connection sends: one entry per request tag and its fields.
import type { Json } from "./check";
import type { FrameKind } from "./frames";

type Gui = { file_name: string; page: number; values: unknown };
type NoFields = {};
type Key = { channel: number; generator: boolean };

export type ClientFields = {
  open_workspace: { device?: string; attach?: number };
  load_workspace: { path: string };
  close_workspace: { workspace_id: number };
  packet_page: { offset: number; count: number; filter: unknown };
  packet_groups: { filter: unknown };
  items_page: { offset: number; count: number; hidden: number[]; filter: unknown };
  hex_page_merged: { offset: number; count: number; hidden: number[] };
  tile: { first: number; spp: number; width: number; channels: number[]; generator: boolean; replay_until?: number; generator_channels?: number[] };
  vac_tile: { instance_id: number; vac_id: number; first: number; spp: number; width: number };
  vacs: { instance_id: number };
  next_transition: Key & { from: number; dir: 1 | -1 };
  transitions: Key & { from: number; to: number; max: number };
  items: { instance_id: number; from: number; to: number; min_len: number; with_points?: boolean };
  hex_page: { instance_id: number; offset: number; count: number };
  start_capture: Json;
  set_generation_layout: { samples: number; sample_rate: number };
  fill_generation_channel: { channel: number; source: "capture" | "high" | "low" };
  stop_capture: NoFields;
  set_ui_state: { state: string; mark_dirty: boolean };
  save_workspace: { path: string; ui_state: string };
  export_csv: { path: string; options: Json };
  firmware_status: NoFields;
  update_firmware: { force: boolean };
  cancel_io: NoFields;
  duplicate_workspace: NoFields;
  attach_device: { serial: string };
  device_info: NoFields;
  add_marker: { sample: number };
  move_marker: { marker_id: number; sample: number };
  remove_marker: { marker_id: number };
  clear_annotations: NoFields;
  apply_overlay: NoFields;
  clear_log: NoFields;
  script_gui: Gui;
  pattern_gui: Gui;
  builder_gui: Gui;
  decoder_config: { instance_id: number };
  builder_config: { instance_id: number };
  pattern_config: NoFields;
  add_decoder: { file_name: string; values: unknown };
  add_pattern: { file_name: string; values: unknown };
  add_builder: { file_name: string; values: unknown };
  update_decoder: { instance_id: number; values: unknown };
  update_builder: { instance_id: number; values: unknown };
  update_pattern: { values: unknown };
  remove_decoder: { instance_id: number };
  relaunch_decoder: { instance_id: number };
  stop_decoder: { instance_id: number };
  remove_builder: { instance_id: number };
  rebuild_builder: { instance_id: number };
  remove_pattern: NoFields;
  resume_pattern: NoFields;
  preview_pattern: NoFields;
  set_pattern_enabled: { enabled: boolean };
  set_generate_on_trigger: { enabled: boolean };
  detect_baud: { channel: number };
  add_measure: Key & { kind: string; marker_a: number; marker_b: number; kinds: string[]; time_precision: number; freq_precision: number };
  move_measure: { measure_id: number; sample_a: number; sample_b: number; channel?: number; generator?: boolean };
  set_measure_kinds: { measure_id: number; kinds: string[]; time_precision: number; freq_precision: number };
  remove_measure: { measure_id: number };
  clear_measures: NoFields;
  start_overlay: NoFields;
  discard_overlay: NoFields;
  overlay_undo: NoFields;
  overlay_redo: NoFields;
  overlay_draw: Key & { start_sample: number; end_sample: number; level: "high" | "low" };
  overlay_move_edge: Key & { index: number; sample: number; shift_right: boolean };
  hex_find: { pattern: number[]; from: number; backwards: boolean; hidden: number[] };
};

export type ClientTag = keyof ClientFields;

/** One message as sent; requests that wait for an answer carry `id`. */
export type ClientMsg = { [K in ClientTag]: { type: K; id?: number } & ClientFields[K] }[ClientTag];

/** The requests answered with a binary frame, and the frame each expects. */
export const FRAME_ANSWERS: { [K in ClientTag]?: FrameKind } = {
  tile: "tile",
  vac_tile: "vac_tile",
  items: "items",
  hex_page: "hex_page",
  transitions: "transitions",
};

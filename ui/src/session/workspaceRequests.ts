// What a tab asks of its workspace: capture, generation, files and jobs,
// firmware, markers, measures and the overlay editor.
import type { Link } from "../link/link";
import type { Json } from "../protocol/check";
import { num } from "../protocol/check";
import type { ClientMsg } from "../protocol/clientMessages";
import type { CaptureStore } from "../stores/capture";
import type { DeviceStore } from "../stores/device";
import type { FilesStore } from "../stores/files";
import type { GenerationStore } from "../stores/generation";
import type { LogStore } from "../stores/log";
import { askJson } from "../stores/storeLink";
import { GENERATOR_KEY } from "../stores/keys";

const keyFields = (channelKey: number) => ({ channel: channelKey % GENERATOR_KEY, generator: channelKey >= GENERATOR_KEY });

export function workspaceRequests(link: Link, capture: CaptureStore, files: FilesStore, device: DeviceStore, generation: GenerationStore, log: LogStore) {
  const send = (msg: ClientMsg) => link.send(msg);
  const ask = (build: (id: number) => ClientMsg) => askJson(link, build);
  return {
    /** Starts a run; the length it asks is the workspace's until the server says otherwise. */
    startCapture(settings: Json): void {
      capture.expectSamples(Number(settings.samples));
      send({ type: "start_capture", ...settings } as ClientMsg);
    },
    stopCapture: () => send({ type: "stop_capture" }),
    setGenerationLayout: (samples: number, sampleRate: number) => send({ type: "set_generation_layout", samples, sample_rate: sampleRate }),
    fillGenerationChannel: (channel: number, source: "capture" | "high" | "low") => send({ type: "fill_generation_channel", channel, source }),
    setUiState: (state: string, markDirty = false) => send({ type: "set_ui_state", state, mark_dirty: markDirty }),

    saveWorkspace(path: string, uiState: string): Promise<string | null> {
      const done = files.saving(path, link.open);
      send({ type: "save_workspace", path, ui_state: uiState });
      return done;
    },
    exportCsv(path: string, options: Json): void {
      files.exporting(path);
      send({ type: "export_csv", path, options });
    },
    dismissExport: () => files.dismissExport(),
    cancelIo: () => send({ type: "cancel_io" }),
    async duplicateWorkspace(): Promise<number | null> {
      const m = await ask((id) => ({ type: "duplicate_workspace", id }));
      return typeof m.workspace_id === "number" ? m.workspace_id : null;
    },

    async firmwareStatus(): Promise<Json> {
      const m = await ask((id) => ({ type: "firmware_status", id }));
      return { ...m, state: typeof m.state === "string" ? m.state : "unknown" };
    },
    updateFirmware(force = false): void {
      device.updating();
      send({ type: "update_firmware", force });
    },
    dismissFirmwareUpdate: () => device.dismissUpdate(),
    dismissFirmwareOffer: () => device.dismissFirmwareOffer(),
    attachDevice(serial: string): void {
      device.dismissDeviceOffer();
      send({ type: "attach_device", serial });
    },
    dismissDeviceOffer: () => device.dismissDeviceOffer(),
    async deviceInfo(): Promise<Json> {
      const m = await ask((id) => ({ type: "device_info", id }));
      return { serial: m.serial ?? "", model: m.model ?? "", error: typeof m.error === "string" ? m.error : null, rows: m.rows ?? [] };
    },

    async addMarker(sample: number): Promise<number> {
      const m = await ask((id) => ({ type: "add_marker", sample, id }));
      return num(m.marker_id);
    },
    moveMarker: (markerId: number, sample: number) => send({ type: "move_marker", marker_id: markerId, sample }),
    removeMarker: (markerId: number) => send({ type: "remove_marker", marker_id: markerId }),
    clearAnnotations: () => send({ type: "clear_annotations" }),
    clearLogs(): void {
      if (link.open) send({ type: "clear_log" });
      log.clear();
    },

    async addMeasure(
      kind: string,
      channelKey: number,
      markerA: number,
      markerB: number,
      kinds: string[] = [],
      timePrecision = 4,
      freqPrecision = 4,
    ): Promise<number> {
      const m = await ask((id) => ({
        type: "add_measure",
        kind,
        ...keyFields(channelKey),
        marker_a: markerA,
        marker_b: markerB,
        kinds,
        time_precision: timePrecision,
        freq_precision: freqPrecision,
        id,
      }));
      return num(m.measure_id);
    },
    moveMeasure(measureId: number, sampleA: number, sampleB: number, channelKey?: number): void {
      const msg: ClientMsg = { type: "move_measure", measure_id: measureId, sample_a: sampleA, sample_b: sampleB };
      send(channelKey === undefined ? msg : { ...msg, ...keyFields(channelKey) });
    },
    setMeasureKinds: (measureId: number, kinds: string[], timePrecision: number, freqPrecision: number) =>
      send({ type: "set_measure_kinds", measure_id: measureId, kinds, time_precision: timePrecision, freq_precision: freqPrecision }),
    removeMeasure: (measureId: number) => send({ type: "remove_measure", measure_id: measureId }),
    clearMeasures: () => send({ type: "clear_measures" }),

    startOverlay: () => send({ type: "start_overlay" }),
    discardOverlay: () => send({ type: "discard_overlay" }),
    overlayUndo: () => send({ type: "overlay_undo" }),
    overlayRedo: () => send({ type: "overlay_redo" }),
    applyOverlay(): Promise<string | null> {
      const done = files.applyingOverlay(link.open);
      send({ type: "apply_overlay" });
      return done;
    },
    overlayDraw: (channel: number, start: number, end: number, level: "high" | "low", generator = false) =>
      send({ type: "overlay_draw", channel, generator, start_sample: start, end_sample: end, level }),
    overlayMoveEdge: (channel: number, index: number, sample: number, shiftRight: boolean, generator = false) =>
      send({ type: "overlay_move_edge", channel, generator, index, sample, shift_right: shiftRight }),

    previewPattern(): void {
      generation.previewStarted();
      send({ type: "preview_pattern" });
    },
  };
}

export type WorkspaceRequests = ReturnType<typeof workspaceRequests>;

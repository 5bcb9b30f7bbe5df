// A tab's parts for what it asks of its workspace, one per feature: capture,
// files and jobs, the device and its firmware, markers and measures, the
// overlay editor, generation and the log. Each holds that feature's requests and the
// read-only accessors of its store.
import type { Link } from "../link/link";
import type { Json } from "../protocol/check";
import type { ClientMsg } from "../protocol/clientMessages";
import type { ServerKind } from "../protocol/decodeServer";
import type { CaptureStore } from "../stores/capture";
import type { FilesStore } from "../stores/files";
import type { GenerationStore } from "../stores/generation";
import type { LogStore } from "../stores/log";
import type { AnnotationsStore } from "../stores/annotations";
import type { OverlayStore } from "../stores/overlay";
import { ask as askOf } from "../stores/storeLink";
import { unreadFirmware, unreadInfo, type DeviceInfo, type DeviceStore, type FirmwareStatus } from "../stores/device";
import { GENERATOR_KEY } from "../stores/keys";
import type { Capabilities } from "../protocol/controlTypes";
import type { ChannelDesc } from "../devices/profiles";

const keyFields = (channelKey: number) => ({ channel: channelKey % GENERATOR_KEY, generator: channelKey >= GENERATOR_KEY });

const sender = (link: Link) => (msg: ClientMsg) => link.send(msg);
const asker =
  (link: Link) =>
  <K extends ServerKind>(kinds: readonly K[], build: (id: number) => ClientMsg) =>
    askOf(link, kinds, build);

export function capturePart(link: Link, capture: CaptureStore) {
  const send = sender(link);
  return {
    captureSettings: capture.captureSettings,
    captureState: capture.captureState,
    stateDetail: capture.stateDetail,
    capturedSamples: capture.capturedSamples,
    editedChannels: capture.editedChannels,
    serverChannelList: capture.serverChannels,
    get lastState(): string {
      return capture.lastState;
    },
    get lastSample(): number {
      return capture.lastSample;
    },
    get serverDataGen(): number {
      return capture.serverDataGen;
    },
    get sampleRate(): number {
      return capture.sampleRate;
    },
    get requestedSamples(): number {
      return capture.requestedSamples;
    },
    get deviceName(): string {
      return capture.deviceName;
    },
    get captureMode(): string {
      return capture.captureMode;
    },
    get captureOperation(): string {
      return capture.captureOperation;
    },
    get triggerCount(): number {
      return capture.triggerCount;
    },
    get serverChannels(): ChannelDesc[] | null {
      return capture.serverChannels();
    },
    /** Starts a run; the length it asks is the workspace's until the server says otherwise. */
    startCapture(settings: Json): void {
      capture.expectSamples(Number(settings.samples));
      send({ type: "start_capture", ...settings } as ClientMsg);
    },
    stopCapture: () => send({ type: "stop_capture" }),
  };
}

export function filesPart(link: Link, files: FilesStore) {
  const send = sender(link);
  const ask = asker(link);
  return {
    fileState: files.fileState,
    io: files.io,
    exportState: files.exportState,
    get onIoError() {
      return files.onIoError;
    },
    set onIoError(f: ((op: string, message: string) => void) | undefined) {
      files.onIoError = f;
    },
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
      const m = await ask(["workspace_duplicated"], (id) => ({ type: "duplicate_workspace", id }));
      return m.type === "failed" ? null : m.workspace_id;
    },
  };
}

export function devicePart(link: Link, device: DeviceStore) {
  const send = sender(link);
  const ask = asker(link);
  return {
    capabilities: device.capabilities,
    firmwareUpdate: device.firmwareUpdate,
    firmwareOffer: device.firmwareOffer,
    deviceOffer: device.deviceOffer,
    get onDeviceAttached() {
      return device.onDeviceAttached;
    },
    set onDeviceAttached(f: ((device: string, deviceName: string) => void) | undefined) {
      device.onDeviceAttached = f;
    },
    /** The device's capabilities as the server-wide connection reported them. */
    adoptCapabilities: (c: Capabilities) => device.adoptCapabilities(c),
    async firmwareStatus(): Promise<FirmwareStatus> {
      const m = await ask(["firmware_status"], (id) => ({ type: "firmware_status", id }));
      return m.type === "failed" ? unreadFirmware(m.error) : m;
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
    async deviceInfo(): Promise<DeviceInfo> {
      const m = await ask(["device_info"], (id) => ({ type: "device_info", id }));
      return m.type === "failed" ? unreadInfo(m.error) : m;
    },
  };
}

export function annotationsPart(link: Link, annotations: AnnotationsStore) {
  const send = sender(link);
  const ask = asker(link);
  return {
    annotations: annotations.annotations,
    async addMarker(sample: number): Promise<number> {
      const m = await ask(["marker_added"], (id) => ({ type: "add_marker", sample, id }));
      return m.type === "failed" ? 0 : m.marker_id;
    },
    moveMarker: (markerId: number, sample: number) => send({ type: "move_marker", marker_id: markerId, sample }),
    removeMarker: (markerId: number) => send({ type: "remove_marker", marker_id: markerId }),
    clearAnnotations: () => send({ type: "clear_annotations" }),

    async addMeasure(
      kind: string,
      channelKey: number,
      markerA: number,
      markerB: number,
      kinds: string[] = [],
      timePrecision = 4,
      freqPrecision = 4,
    ): Promise<number> {
      const m = await ask(["measure_added"], (id) => ({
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
      return m.type === "failed" ? 0 : m.measure_id;
    },
    moveMeasure(measureId: number, sampleA: number, sampleB: number, channelKey?: number): void {
      const msg: ClientMsg = { type: "move_measure", measure_id: measureId, sample_a: sampleA, sample_b: sampleB };
      send(channelKey === undefined ? msg : { ...msg, ...keyFields(channelKey) });
    },
    setMeasureKinds: (measureId: number, kinds: string[], timePrecision: number, freqPrecision: number) =>
      send({ type: "set_measure_kinds", measure_id: measureId, kinds, time_precision: timePrecision, freq_precision: freqPrecision }),
    removeMeasure: (measureId: number) => send({ type: "remove_measure", measure_id: measureId }),
    clearMeasures: () => send({ type: "clear_measures" }),
  };
}

export function overlayPart(link: Link, files: FilesStore, overlay: OverlayStore) {
  const send = sender(link);
  return {
    overlay: overlay.overlay,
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
  };
}

export function generationRequests(link: Link, generation: GenerationStore) {
  const send = sender(link);
  return {
    generation: generation.generation,
    pattern: generation.pattern,
    patternPreview: generation.patternPreview,
    previewShown: generation.previewShown,
    setGenerationLayout: (samples: number, sampleRate: number) => send({ type: "set_generation_layout", samples, sample_rate: sampleRate }),
    fillGenerationChannel: (channel: number, source: "capture" | "high" | "low") => send({ type: "fill_generation_channel", channel, source }),
    previewPattern(): void {
      generation.previewStarted();
      send({ type: "preview_pattern" });
    },
  };
}

/** `head` gives the lines the page puts before the server's: the device's own and the link's state. */
export function logPart(link: Link, log: LogStore, head: () => string[]) {
  return {
    captureLog: log.captureLog,
    logs: (): string[] => [...head(), ...log.captureLog()],
    get onAutosaveFailed() {
      return log.onAutosaveFailed;
    },
    set onAutosaveFailed(f: ((reason: string) => void) | undefined) {
      log.onAutosaveFailed = f;
    },
    clearLogs(): void {
      if (link.open) link.send({ type: "clear_log" });
      log.clear();
    },
  };
}

export type CapturePart = ReturnType<typeof capturePart>;
export type FilesPart = ReturnType<typeof filesPart>;
export type DevicePart = ReturnType<typeof devicePart>;
export type AnnotationsPart = ReturnType<typeof annotationsPart>;
export type OverlayPart = ReturnType<typeof overlayPart>;

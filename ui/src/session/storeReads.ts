// The stores' read-only accessors that a workspace connection hands out.
import type { Link } from "../link/link";
import type { AnnotationsStore } from "../stores/annotations";
import type { CaptureStore } from "../stores/capture";
import type { DecodersStore } from "../stores/decoders";
import type { DeviceStore } from "../stores/device";
import type { FilesStore } from "../stores/files";
import type { GenerationStore } from "../stores/generation";
import type { LogStore } from "../stores/log";
import type { OverlayStore } from "../stores/overlay";
import type { TransitionsStore } from "../stores/transitions";

/** The stores' read-only accessors, as the connection hands them out. */
export type StoreReads = {
  serverChannelList: CaptureStore["serverChannels"];
  captureSettings: CaptureStore["captureSettings"];
  captureState: CaptureStore["captureState"];
  stateDetail: CaptureStore["stateDetail"];
  capturedSamples: CaptureStore["capturedSamples"];
  editedChannels: CaptureStore["editedChannels"];
  captureLog: LogStore["captureLog"];
  annotations: AnnotationsStore["annotations"];
  overlay: OverlayStore["overlay"];
  transitionCounter: TransitionsStore["transitionCounter"];
  levelCounter: TransitionsStore["levelCounter"];
  connected: Link["connected"];
} & Pick<DeviceStore, "capabilities" | "firmwareUpdate" | "firmwareOffer" | "deviceOffer"> &
  Pick<GenerationStore, "generation" | "pattern" | "patternPreview" | "previewShown"> &
  Pick<FilesStore, "fileState" | "io" | "exportState"> &
  Pick<DecodersStore, "decoders" | "decodeProgress" | "hiddenDecoders" | "vacLists">;

const readsOf = <S, K extends keyof S>(store: S, keys: K[]): Pick<S, K> => Object.fromEntries(keys.map((k) => [k, store[k]])) as Pick<S, K>;

export function storeReads(s: {
  capture: CaptureStore;
  log: LogStore;
  annotationsStore: AnnotationsStore;
  overlayStore: OverlayStore;
  edges: TransitionsStore;
  link: Link;
  device: DeviceStore;
  generationStore: GenerationStore;
  files: FilesStore;
  decoderStore: DecodersStore;
}): StoreReads {
  return {
    serverChannelList: s.capture.serverChannels,
    captureSettings: s.capture.captureSettings,
    captureState: s.capture.captureState,
    stateDetail: s.capture.stateDetail,
    capturedSamples: s.capture.capturedSamples,
    editedChannels: s.capture.editedChannels,
    captureLog: s.log.captureLog,
    annotations: s.annotationsStore.annotations,
    overlay: s.overlayStore.overlay,
    transitionCounter: s.edges.transitionCounter,
    levelCounter: s.edges.levelCounter,
    connected: s.link.connected,
    ...readsOf(s.device, ["capabilities", "firmwareUpdate", "firmwareOffer", "deviceOffer"]),
    ...readsOf(s.generationStore, ["generation", "pattern", "patternPreview", "previewShown"]),
    ...readsOf(s.files, ["fileState", "io", "exportState"]),
    ...readsOf(s.decoderStore, ["decoders", "decodeProgress", "hiddenDecoders", "vacLists"]),
  };
}

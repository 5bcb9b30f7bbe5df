// The stores that hold one tab's copy of its workspace, made together as
// some of them read others.
import type { Link } from "../link/link";
import type { Timers } from "../link/requests";
import type { ProfileDevice } from "../devices/profiles";
import { AnnotationsStore } from "../stores/annotations";
import { CaptureStore } from "../stores/capture";
import { DecodersStore } from "../stores/decoders";
import { DeviceStore } from "../stores/device";
import { FilesStore } from "../stores/files";
import { GenerationStore } from "../stores/generation";
import { HexStore } from "../stores/hex";
import { ItemsStore } from "../stores/items";
import { ListsStore } from "../stores/lists";
import { LogStore } from "../stores/log";
import { OverlayStore } from "../stores/overlay";
import { TransitionsStore } from "../stores/transitions";

export class TabStores {
  readonly capture: CaptureStore;
  readonly log = new LogStore();
  readonly annotations = new AnnotationsStore();
  readonly overlay = new OverlayStore();
  readonly generation = new GenerationStore();
  readonly files = new FilesStore();
  readonly device = new DeviceStore();
  readonly decoders: DecodersStore;
  readonly items: ItemsStore;
  readonly hex: HexStore;
  readonly lists: ListsStore;
  readonly edges: TransitionsStore;

  /** `changed` is told when items or hex bytes arrive, `listPage` when a page of a paged list does. */
  constructor(link: Link, timers: Timers, profile: ProfileDevice, changed: () => void, listPage: () => void) {
    this.capture = new CaptureStore(profile.captureInfo());
    this.decoders = new DecodersStore(link);
    this.items = new ItemsStore(link, timers, changed);
    this.hex = new HexStore(link, timers, changed);
    this.lists = new ListsStore(link, () => this.decoders.hiddenDecoders(), listPage);
    this.edges = new TransitionsStore(link);
  }
}

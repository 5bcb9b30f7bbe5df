// One workspace tab's own connection: the workspace it opened or attached,
// its link, and the stores that hold the page's copy of the workspace.
// Components read the stores through the accessors here; only the stores'
// reducers write them.
import { batch } from "solid-js";
import { Link } from "../link/link";
import type { ClientMsg } from "../protocol/clientMessages";
import type { Json } from "../protocol/check";
import type { ServerMsg } from "../protocol/serverMessages";
import { realSockets, realTimers, type SocketFactory, type Timers } from "../link/requests";
import type { Capabilities } from "../protocol/controlTypes";
import type { ChannelDesc, ProfileDevice } from "../devices/profiles";
import { AnnotationsStore } from "../stores/annotations";
import { CaptureStore } from "../stores/capture";
import { DecodersStore } from "../stores/decoders";
import { DeviceStore } from "../stores/device";
import { FilesStore } from "../stores/files";
import { GenerationStore } from "../stores/generation";
import { HexStore } from "../stores/hex";
import { ItemsStore } from "../stores/items";
import type { ItemsView } from "../stores/itemsWindow";
import { ListsStore } from "../stores/lists";
import { LogStore } from "../stores/log";
import { OverlayStore } from "../stores/overlay";
import { askJson } from "../stores/storeLink";
import { TransitionsStore } from "../stores/transitions";
import { helloArrived } from "./tiles";
import { workspaceRequests, type WorkspaceRequests } from "./workspaceRequests";
import { decodedReads, type DecodedReads } from "./decodedReads";
import { scriptRequests, type ScriptRequests } from "./scriptRequests";
import { storeReads, type StoreReads } from "./storeReads";

export { GENERATOR_KEY } from "../stores/keys";
export { TILE_TIMEOUT_MS } from "../link/link";
export { initialCaptureSettings } from "../stores/capture";
export { readCaptureSettings } from "../protocol/decodeServer";
export type { CaptureSettings } from "../protocol/serverMessages";
export { firstFrame, tileRtt, type Tile, type TileRequest } from "./tiles";
export type { GuiPage } from "./scriptRequests";
export type { Json };

export type Binding = {
  state?: (state: string, detail: string | null) => void;
  progress?: (lastSample: number) => void;
  /** A page of a paged list (packets, item rows, hex bytes) arrived: only the list views read those. */
  lists?: () => void;
  pretrigProgress?: (msLeft: number, msTotal: number) => void;
  refused?: (reason: string, subject: string) => void;
  generation?: () => void;
};

/** What a tab held on the server when its connection broke; reported when the server, answering
 * again, no longer holds that workspace (it stopped or was restarted meanwhile). */
export type HeldWorkspace = {
  workspaceId: number;
  samples: number;
  unsaved: boolean;
  path: string | null;
  logLines: number;
  /** The scripts that ran in it: decoders, the pattern generator's name (or null) and the signal builders. */
  decoders?: number;
  pattern?: string | null;
  builders?: number;
};

export interface WorkspaceConnection extends WorkspaceRequests, ScriptRequests, DecodedReads, Readonly<StoreReads> {}

export class WorkspaceConnection {
  private readonly link: Link;
  private readonly capture: CaptureStore;
  private readonly log = new LogStore();
  private readonly annotationsStore = new AnnotationsStore();
  private readonly overlayStore = new OverlayStore();
  private readonly generationStore = new GenerationStore();
  private readonly files = new FilesStore();
  private readonly device = new DeviceStore();
  private readonly decoderStore: DecodersStore;
  private readonly items: ItemsStore;
  private readonly hex: HexStore;
  private readonly lists: ListsStore;
  private readonly edges: TransitionsStore;
  private binding: Binding = {};
  private dataGenCounter = 0;
  onAttachLost?: () => void;
  /** The workspace this connection held is gone from the server that answers after a break. */
  onWorkspaceGone?: (held: HeldWorkspace) => void;
  private held: HeldWorkspace | null = null;
  onUiState?: (state: string) => void;

  constructor(
    readonly deviceId: string,
    readonly profile: ProfileDevice,
    readonly url: string,
    readonly attachTo: number | null = null,
    readonly strictAttach = false,
    readonly filePath: string | null = null,
    sockets: SocketFactory = realSockets,
    timers: Timers = realTimers,
    readonly viewOnly = false,
  ) {
    this.link = new Link(url, { opened: () => this.opened(), message: (m) => batch(() => this.handle(m)), lost: () => this.lost() }, sockets, timers);
    this.capture = new CaptureStore(profile.captureInfo());
    const changed = () => this.binding.progress?.(this.capture.lastSample);
    this.decoderStore = new DecodersStore(this.link);
    this.items = new ItemsStore(this.link, timers, changed);
    this.hex = new HexStore(this.link, timers, changed);
    this.lists = new ListsStore(
      this.link,
      () => this.decoderStore.hiddenDecoders(),
      () => this.binding.lists?.(),
    );
    this.edges = new TransitionsStore(this.link);
    Object.assign(this, workspaceRequests(this.link, this.capture, this.files, this.device, this.generationStore, this.log));
    Object.assign(
      this,
      scriptRequests(this.link, () => this.decoderStore.hiddenDecoders()),
    );
    Object.assign(this, decodedReads(this.link, this.decoderStore, this.items, this.hex, this.lists, this.edges));

    const stores = { capture: this.capture, log: this.log, annotationsStore: this.annotationsStore, overlayStore: this.overlayStore, edges: this.edges };
    Object.assign(
      this,
      storeReads({
        ...stores,
        link: this.link,
        device: this.device,
        generationStore: this.generationStore,
        files: this.files,
        decoderStore: this.decoderStore,
      }),
    );
  }

  set onIoError(f: ((op: string, message: string) => void) | undefined) {
    this.files.onIoError = f;
  }
  get onIoError() {
    return this.files.onIoError;
  }
  set onAutosaveFailed(f: ((reason: string) => void) | undefined) {
    this.log.onAutosaveFailed = f;
  }
  get onAutosaveFailed() {
    return this.log.onAutosaveFailed;
  }
  set onDeviceAttached(f: ((device: string, deviceName: string) => void) | undefined) {
    this.device.onDeviceAttached = f;
  }
  get onDeviceAttached() {
    return this.device.onDeviceAttached;
  }

  /** The waveform's view, which decides what of a large decoder instance is fetched. */
  itemsView(view: ItemsView): void {
    this.items.setView(view);
  }

  // ---- life

  connect(): void {
    this.link.connect();
  }

  private opened(): void {
    if (this.filePath && this.capture.wsId === null) {
      this.files.loading(this.filePath);
      this.send({ type: "load_workspace", path: this.filePath });
    } else {
      const msg: ClientMsg = { type: "open_workspace" };
      if (!this.strictAttach) msg.device = this.deviceId;
      const attach = this.attachTo ?? this.capture.wsId;
      if (attach !== null) msg.attach = attach;
      this.send(msg);
    }
  }

  private lost(): void {
    // Kept from the first break on, until the server says whether it still holds the workspace.
    const id = this.capture.wsId;
    if (this.held === null && id !== null) {
      const file = this.files.fileState();
      const generator = this.generationStore.pattern().generator as { name?: unknown; file_name?: unknown } | null;
      this.held = {
        workspaceId: id,
        samples: this.capture.lastSample,
        unsaved: file.dirty,
        path: file.path,
        logLines: this.log.captureLog().length,
        decoders: this.decoderStore.decoders().length,
        pattern: generator ? String(generator.name || generator.file_name || "") : null,
        builders: this.generationStore.generation().builders.length,
      };
    }
    this.decoderStore.forgetVacRequests();
    this.edges.forget();
    this.items.lost();
    this.setState("offline", null);
  }

  close(closeOnServer = this.attachTo === null): void {
    const id = this.workspaceId;
    if (closeOnServer && this.open && id !== null) this.send({ type: "close_workspace", workspace_id: id });
    this.link.close();
  }

  bind(b: Binding): void {
    this.binding = b;
    b.state?.(this.capture.lastState, null);
    if (this.capture.lastSample > 0) b.progress?.(this.capture.lastSample);
  }

  send(msg: ClientMsg): void {
    this.link.send(msg);
  }

  /** Waits for the JSON answer with the new id; an error reply with that id, or its time-out, settles it too. */
  requestJson(build: (id: number) => ClientMsg): Promise<Json> {
    return askJson(this.link, build);
  }

  // ---- read-outs

  get open(): boolean {
    return this.link.open;
  }
  get closed(): boolean {
    return this.link.closed;
  }
  /** Requests in flight, JSON and binary alike. */
  get pending(): { readonly size: number } {
    return this.link.pending;
  }
  get workspaceId(): number | null {
    return this.capture.wsId ?? this.attachTo;
  }
  get wsId(): number | null {
    return this.capture.wsId;
  }
  get lastState(): string {
    return this.capture.lastState;
  }
  get lastSample(): number {
    return this.capture.lastSample;
  }
  get serverDataGen(): number {
    return this.capture.serverDataGen;
  }
  get sampleRate(): number {
    return this.capture.sampleRate;
  }
  get requestedSamples(): number {
    return this.capture.requestedSamples;
  }
  get deviceName(): string {
    return this.capture.deviceName;
  }
  get captureMode(): string {
    return this.capture.captureMode;
  }
  get captureOperation(): string {
    return this.capture.captureOperation;
  }
  get triggerCount(): number {
    return this.capture.triggerCount;
  }
  get serverChannels(): ChannelDesc[] | null {
    return this.capture.serverChannels();
  }
  get dataGen(): number {
    return this.dataGenCounter;
  }
  get itemsCache() {
    return this.items.cache;
  }
  get hexCache() {
    return this.hex.cache;
  }
  get packets() {
    return this.lists.packets;
  }
  get itemPages() {
    return this.lists.itemPages;
  }
  get hexPages() {
    return this.lists.hexPages;
  }

  channels(): ChannelDesc[] {
    return this.serverChannels ?? this.profile.channels();
  }

  logs(): string[] {
    const head = this.open ? `[info] Connected to server at ${this.url}` : `[warn] Server not connected (${this.url}): workspace is empty`;
    return [...this.profile.logs(), head, ...this.log.captureLog()];
  }

  /** The device's capabilities as the server-wide connection reported them. */
  adoptCapabilities(c: Capabilities): void {
    this.device.adoptCapabilities(c);
  }

  // ---- messages

  private setState(state: string, detail: string | null): void {
    if (state === "configuring" && this.capture.lastState !== "configuring") this.clearDecodedData();
    this.capture.setPhase(state, detail);
    this.binding.state?.(state, detail);
  }

  private clearDecodedData(): void {
    this.dataGenCounter++;
    this.items.clear();
    this.hex.clear();
    this.decoderStore.resetProgress();
    this.edges.forget();
    this.lists.clear(this.dataGenCounter);
  }

  private progress(): void {
    this.binding.progress?.(this.capture.lastSample);
  }

  /** Applies one decoded message: each store takes what is its own. */
  private handle(m: ServerMsg): void {
    const gone = this.heldGone(m);
    if (m.type === "generation" && m.dataGen !== this.generationStore.generation().dataGen) this.edges.forget();
    this.capture.apply(m);
    this.log.apply(m);
    this.annotationsStore.apply(m);
    this.overlayStore.apply(m);
    this.files.apply(m);
    this.device.apply(m);
    this.generationStore.apply(m);
    const ids = this.decoderStore.apply(m);
    switch (m.type) {
      case "hello":
        helloArrived();
        this.setState(m.state, null);
        this.progress();
        if (gone) this.onWorkspaceGone?.(gone);
        else if (this.attachTo !== null && this.capture.wsId !== this.attachTo) this.onAttachLost?.();
        break;
      case "state":
        this.edges.forget();
        this.setState(m.state, m.detail);
        this.progress();
        break;
      case "progress":
        this.edges.forget();
        this.progress();
        break;
      case "capture_config":
      case "trigger_count":
      case "log_history":
      case "pattern_generator":
      case "pattern_preview":
      case "error":
        this.progress();
        break;
      case "pretrig_progress":
        this.binding.pretrigProgress?.(m.msLeft, m.msTotal);
        break;
      case "capture_refused":
        this.binding.refused?.(m.reason, m.subject);
        break;
      case "workspace_closed":
        if (gone || m.workspaceId === this.capture.wsId || m.workspaceId === this.attachTo) {
          this.link.closed = true;
          this.setState("offline", null);
          if (gone) this.onWorkspaceGone?.(gone);
          else this.onAttachLost?.();
        }
        break;
      case "busy":
        this.onIoError?.("busy", m.reason);
        break;
      case "ui_state":
        if (m.state !== null) this.onUiState?.(m.state);
        break;
      case "generation":
        this.binding.generation?.();
        break;
      case "vacs":
        if (m.instanceId >= 0) this.progress();
        break;
      case "decoders":
        this.decodersChanged(ids!);
        break;
      case "decode_progress":
        this.hex.markStale(m.instanceId);
        if (!this.viewOnly) this.items.want(m.instanceId, m.items);
        this.lists.markDirty();
        this.progress();
        break;
    }
  }

  /** After a break, the first word on the workspace: another one (or none) means the held one is gone. */
  private heldGone(m: ServerMsg): HeldWorkspace | null {
    const held = this.held;
    if (!held || (m.type !== "hello" && m.type !== "workspace_closed")) return null;
    this.held = null;
    if (m.type === "hello" && m.workspaceId === held.workspaceId) return null;
    if (m.type === "workspace_closed" && m.workspaceId !== held.workspaceId) return null;
    return held;
  }

  private decodersChanged(ids: Set<number>): void {
    this.items.keepOnly(ids);
    this.hex.keepOnly(ids);
    this.lists.markDirty();
    if (!this.viewOnly) this.items.wantMissing(ids);
    this.progress();
  }
}

// One workspace tab's own connection: the workspace it opened or attached,
// its link, and the stores that hold the page's copy of the workspace.
// What the tab reads and asks is grouped in parts, one per feature
// (`conn.capture`, `conn.files`, ...); components read the stores through
// the parts' accessors, and only the stores' reducers write them.
import { batch, createSignal } from "solid-js";
import { Link } from "../link/link";
import type { ClientMsg } from "../protocol/clientMessages";
import type { Json } from "../protocol/check";
import { realSockets, realTimers, type SocketFactory, type Timers } from "../link/requests";
import type { ChannelDesc, ProfileDevice } from "../devices/profiles";
import type { ServerKind } from "../protocol/decodeServer";
import { ask, type Asked } from "../stores/storeLink";
import { TabStores } from "./tabStores";
import { TabMessages, type Binding, type HeldWorkspace } from "./tabMessages";
import {
  annotationsPart,
  capturePart,
  devicePart,
  filesPart,
  generationRequests,
  logPart,
  overlayPart,
  type AnnotationsPart,
  type CapturePart,
  type DevicePart,
  type FilesPart,
  type OverlayPart,
} from "./workspaceRequests";
import { decoderReads, listReads, waveformReads, type DecoderReads, type ListReads, type WaveformReads } from "./decodedReads";
import { decoderScripts, generatorScripts } from "./scriptRequests";

export { GENERATOR_KEY } from "../stores/keys";
export { TILE_TIMEOUT_MS } from "../link/link";
export { initialCaptureSettings } from "../stores/capture";
export type { CaptureSettings } from "../stores/capture";
export { firstFrame, tileRtt, type Tile, type TileRequest } from "./tiles";
export type { GuiPage } from "./scriptRequests";
export type { Binding, HeldWorkspace } from "./tabMessages";
export type { Json };

export type DecodersPart = ReturnType<typeof decoderScripts> & DecoderReads;
export type GenerationPart = ReturnType<typeof generationRequests> & ReturnType<typeof generatorScripts>;
export type LogPart = ReturnType<typeof logPart>;
export type { AnnotationsPart, CapturePart, DevicePart, FilesPart, ListReads, OverlayPart, WaveformReads };

export class WorkspaceConnection {
  private readonly link: Link;
  private readonly stores: TabStores;
  private readonly messages: TabMessages;
  onAttachLost?: () => void;
  /** The workspace this connection held is gone from the server that answers after a break. */
  onWorkspaceGone?: (held: HeldWorkspace) => void;
  onUiState?: (state: string) => void;
  private readonly answeredNow = createSignal(false);
  private settleAnswered!: () => void;
  /** Settles once isAnswered() holds, or the tab closed. */
  readonly answered: Promise<void> = new Promise((r) => (this.settleAnswered = r));

  /** The run: its state, settings and progress, and starting and stopping it. */
  readonly capture: CapturePart;
  /** The workspace file, saving, exporting and the file jobs. */
  readonly files: FilesPart;
  /** The device, its capabilities, firmware and the offers to attach one. */
  readonly device: DevicePart;
  /** Markers and measures. */
  readonly annotations: AnnotationsPart;
  /** The overlay editor. */
  readonly overlay: OverlayPart;
  /** Generation: its layout, the pattern generator and the signal builders. */
  readonly generation: GenerationPart;
  /** Decoder instances, their forms, progress, curves and hiding. */
  readonly decoders: DecodersPart;
  /** What the waveform draws: tiles, transitions, decoded items and hex bytes. */
  readonly data: WaveformReads;
  /** The paged lists: packets, item rows and hex rows. */
  readonly lists: ListReads;
  /** The capture log. */
  readonly log: LogPart;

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
    this.link = new Link(
      url,
      {
        opened: () => this.opened(),
        message: (m) => {
          batch(() => this.messages.handle(m));
          // The log history closes the opening messages.
          if (m.type === "log_history" || m.type === "workspace_closed") this.answer();
        },
        lost: () => this.messages.lost(),
      },
      sockets,
      timers,
    );
    const s = (this.stores = new TabStores(
      this.link,
      timers,
      profile,
      () => this.messages.dataArrived(),
      () => this.messages.listPage(),
    ));
    this.messages = new TabMessages(this.link, s, this, timers);
    const hidden = () => s.decoders.hiddenDecoders();
    this.capture = capturePart(this.link, s.capture);
    this.files = filesPart(this.link, s.files);
    this.device = devicePart(this.link, s.device);
    this.annotations = annotationsPart(this.link, s.annotations);
    this.overlay = overlayPart(this.link, s.files, s.overlay);
    this.generation = { ...generationRequests(this.link, s.generation), ...generatorScripts(this.link) };
    this.decoders = { ...decoderScripts(this.link), ...decoderReads(s.decoders) };
    this.data = waveformReads(this.link, s.decoders, s.items, s.hex, s.edges, () => this.messages.dataGen);
    this.lists = listReads(this.link, s.lists, hidden);
    this.log = logPart(this.link, s.log, () => [
      ...profile.logs(),
      this.open ? `[info] Connected to server at ${url}` : `[warn] Server not connected (${url}): workspace is empty`,
    ]);
  }

  // ---- life

  connect(): void {
    this.link.connect();
  }

  private opened(): void {
    const capture = this.stores.capture;
    if (this.filePath && capture.wsId === null) {
      this.stores.files.loading(this.filePath);
      this.send({ type: "load_workspace", path: this.filePath });
    } else {
      const msg: ClientMsg = { type: "open_workspace" };
      if (!this.strictAttach) msg.device = this.deviceId;
      const attach = this.attachTo ?? capture.wsId;
      if (attach !== null) msg.attach = attach;
      this.send(msg);
    }
  }

  close(closeOnServer = this.attachTo === null): void {
    const id = this.workspaceId;
    if (closeOnServer && this.open && id !== null) this.send({ type: "close_workspace", workspace_id: id });
    this.messages.dispose();
    this.link.close();
    this.settleAnswered();
  }

  private answer(): void {
    this.answeredNow[1](true);
    this.settleAnswered();
  }

  bind(b: Binding): void {
    this.messages.bind(b);
  }

  send(msg: ClientMsg): void {
    this.link.send(msg);
  }

  /** Waits for the answer of one of `kinds` with the new id; an error reply with that id, an answer that does not read, or its time-out, settles it too. */
  ask<K extends ServerKind>(kinds: readonly K[], build: (id: number) => ClientMsg): Promise<Asked<K>> {
    return ask(this.link, kinds, build);
  }

  setUiState(state: string, markDirty = false): void {
    this.send({ type: "set_ui_state", state, mark_dirty: markDirty });
  }

  // ---- read-outs

  get connected() {
    return this.link.connected;
  }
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
  /** Whether the server answered the tab's open: the workspace's opening messages came (its id,
   * and the UI state it keeps), or word that there is no such workspace. Reactive. */
  isAnswered(): boolean {
    return this.answeredNow[0]();
  }
  get workspaceId(): number | null {
    return this.stores.capture.wsId ?? this.attachTo;
  }
  get wsId(): number | null {
    return this.stores.capture.wsId;
  }

  channels(): ChannelDesc[] {
    return this.capture.serverChannels ?? this.profile.channels();
  }
}

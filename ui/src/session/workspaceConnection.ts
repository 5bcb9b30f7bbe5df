// One workspace tab's own connection: the workspace it opened or attached,
// the page's copy of its state, its requests in flight and its caches.
import { createSignal } from "solid-js";
import { FRAME_MAGIC } from "../server/target";
import { errorText, realSockets, realTimers, type SocketFactory, type SocketLike, type Timers } from "../server/requests";
import type { ChannelDesc, ProfileDevice } from "../devices/profiles";
import { EdgeGapCache, type EdgeAnswer } from "./edgeGapCache";
import { HEX_BYTES_PER_SET, MAX_HEX_BYTES, PagedList } from "./paging";
import { HEX_PAGE, mergeHex, parseHexPage, takeHexPage, type HexInstanceCache, type HexMerged } from "./hexCache";
import { emptyRowFilter, rowFilterKey, type RowFilter } from "../format/parse";
import { parseCurveTile, readVacs, type CurveTile, type VacInfo } from "./curveTile";
import { ItemsCache, parseItemsFrame, type Item, type Point } from "./itemsCache";
import { defaultCapabilities, type Capabilities } from "../server/control";

export const GENERATOR_KEY = 32768;
export const TILE_TIMEOUT_MS = 10000;

export type TileRequest = { first: number; spp: number; width: number; channels: number[]; replayUntil?: number };
export type Tile = { req: TileRequest; data: Uint8Array };

export type Binding = {
  state?: (state: string, detail: string | null) => void;
  progress?: (lastSample: number) => void;
  pretrigProgress?: (msLeft: number, msTotal: number) => void;
  refused?: (reason: string, subject: string) => void;
  generation?: () => void;
};

export type Json = Record<string, unknown>;

type PendingTile = { resolve: (d: Uint8Array | null) => void; timer: unknown; sentAt: number };

/** When the latest `hello` came and when the first frame with data followed it, for `__tileStats`. */
export const firstFrame = { hello: -1, tileSent: -1, tileAnswer: -1, frame: -1 };

/** Round trips of tile requests, for `__tileStats`. */
export const tileRtt: number[] = [];

const num = (v: unknown, d = 0) => (typeof v === "number" && Number.isFinite(v) ? v : d);

const withIndex = (rows: (Json | undefined)[], offset: number): Json[] =>
  rows.flatMap((r, i) => (r ? [{ ...r, index: offset + i }] : []));

/** A script's form page as the server evaluated it. */
export type GuiPage = { nPages: number; page: number; items: Json[]; error: string | null; logs: string[] };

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

export function initialCaptureSettings(): CaptureSettings {
  return {
    mode: "timing",
    stateClockChannel: null,
    stateEdge: null,
    trigger: null,
    triggerCount: 0,
    levels: [],
    channelThresholds: [],
    industrial: [],
    pulls: [],
    probes: [],
    operation: "capture",
    generatorSamples: 0,
    generatorLoop: false,
    channelIo: [],
    differential: [],
  };
}

const list = <T>(v: unknown, ok: (x: unknown) => boolean): T[] => (Array.isArray(v) ? (v.filter(ok) as T[]) : []);
const isNum = (x: unknown) => typeof x === "number" && Number.isFinite(x);
const isStr = (x: unknown) => typeof x === "string";

export function readCaptureSettings(m: Json): CaptureSettings {
  const state = m.mode === "state";
  return {
    mode: state ? "state" : "timing",
    stateClockChannel: state && isNum(m.state_clock_channel) ? (m.state_clock_channel as number) : null,
    stateEdge: state && isStr(m.state_edge) ? (m.state_edge as string) : null,
    trigger: m.trigger && typeof m.trigger === "object" ? (m.trigger as Json) : null,
    triggerCount: num(m.trigger_count),
    levels: list(m.logic_levels, isNum),
    channelThresholds: list(m.channel_thresholds, isNum),
    industrial: list(m.industrial, (x) => !!x && typeof x === "object"),
    pulls: list(m.pulls, isStr),
    probes: list(m.probes, isStr),
    operation: isStr(m.operation) ? (m.operation as string) : "capture",
    generatorSamples: num(m.generator_samples),
    generatorLoop: m.generator_loop === true,
    channelIo: list(m.channel_io, isStr),
    differential: list(m.differential, (x) => typeof x === "boolean"),
  };
}

function splitKeys(keys: number[]) {
  const capture = keys.filter((k) => k < GENERATOR_KEY);
  const gen = keys.filter((k) => k >= GENERATOR_KEY).map((k) => k - GENERATOR_KEY);
  return { capture, gen };
}

export class WorkspaceConnection {
  ws: SocketLike | null = null;
  open = false;
  closed = false;
  private reconnectTimer: unknown = null;
  private nextId = 1;

  wsId: number | null = null;
  lastState = "offline";
  lastSample = 0;
  serverDataGen = 0;
  sampleRate: number;
  requestedSamples: number;
  deviceName: string;
  /** The channels `hello` describes; a signal, so headers follow names that arrive late. */
  private readonly serverChannelList = createSignal<ChannelDesc[] | null>(null);
  get serverChannels(): ChannelDesc[] | null {
    return this.serverChannelList[0]();
  }
  set serverChannels(v: ChannelDesc[] | null) {
    this.serverChannelList[1](v);
  }
  captureMode = "timing";
  captureOperation = "capture";
  triggerCount = 0;
  readonly captureSettings = createSignal<CaptureSettings>(initialCaptureSettings());
  /** Channels an applied overlay rewrote. */
  readonly editedChannels = createSignal<number[]>([]);
  /** The device's capabilities: the cached record, replaced when the device's own arrives. */
  readonly capabilities = createSignal<Capabilities>(defaultCapabilities());

  readonly pending = new Map<number, PendingTile>();
  readonly pendingJson = new Map<number, (m: Json) => void>();
  private readonly levelPending = new Map<number, string>();
  private readonly edgePending = new Map<number, { key: number; from: number; dir: 1 | -1 }>();
  private readonly edgeInFlight = new Set<string>();
  private edgeCaches = new Map<number, EdgeGapCache>();
  private levels = new Map<string, number | null>();
  private levelInFlight = new Set<string>();
  readonly transitionCounter = createSignal(0);
  readonly itemsCache = new ItemsCache();
  private readonly pendingItems = new Map<
    number,
    { kind: "full"; instanceId: number } | { kind: "points"; instanceId: number; channel: number; start: number; end: number; resolve: (p: Point[]) => void }
  >();
  private readonly itemsDirty = new Set<number>();
  readonly hexCache = new Map<number, HexInstanceCache>();
  private readonly hexDirty = new Set<number>();
  private readonly hexStale = new Set<number>();
  private readonly pendingHex = new Map<number, { instanceId: number; offset: number }>();
  private hexTimer: unknown = null;
  private hexMerged: HexMerged | null = null;
  private hexMergedKey = "";
  private itemsTimer: unknown = null;
  readonly hiddenDecoders = createSignal<Set<number>>(new Set());
  readonly decodeProgress = createSignal<Record<number, { progress: number; items: number; subItems: number; done: boolean }>>({});
  readonly levelCounter = createSignal(0);

  readonly captureLog = createSignal<string[]>([]);
  readonly decoders = createSignal<Json[]>([]);
  /** Curves by decoder instance. */
  readonly vacLists = createSignal<Record<number, VacInfo[]>>({});
  private readonly vacAsked = new Map<number, number>();
  private readonly pendingVacTile = new Map<number, { resolve: (t: CurveTile | null) => void; timer: unknown; req: { first: number; spp: number; width: number } }>();
  readonly annotations = createSignal<{ markers: Json[]; measures: Json[] }>({ markers: [], measures: [] });
  readonly fileState = createSignal<{ path: string | null; dirty: boolean; legacy: boolean }>({
    path: null,
    dirty: false,
    legacy: false,
  });
  readonly io = createSignal<{ op: string; done: number; total: number; path: string | null } | null>(null);
  readonly generation = createSignal({ samples: 0, sampleRate: 0, dataGen: 0, channels: [] as unknown[], builders: [] as unknown[] });
  readonly connected = createSignal(false);
  readonly exportState = createSignal<{ phase: string; done: number; total: number; path: string; error: string | null } | null>(null);
  readonly firmwareUpdate = createSignal<{ phase: string; step: string; done: number; total: number; error: string | null } | null>(null);
  readonly firmwareOffer = createSignal<Json | null>(null);
  readonly deviceOffer = createSignal<{ capturedOn: string; serial: string; description: string } | null>(null);
  readonly pattern = createSignal<{ generator: Json | null; generateOnTrigger: boolean }>({ generator: null, generateOnTrigger: true });
  readonly patternPreview = createSignal<{ status: string; error?: string | null }>({ status: "idle" });
  readonly overlay = createSignal({ active: false, canUndo: false, canRedo: false, channels: [] as unknown[] });
  private pendingIo: ((error: string | null) => void) | null = null;
  private pendingOverlayApply: ((error: string | null) => void) | null = null;
  onDeviceAttached?: (device: string, deviceName: string) => void;

  readonly packets: PagedList<Json>;
  private pktFilter: RowFilter = emptyRowFilter();
  readonly itemPages: PagedList<Json>;
  private itemFilter: RowFilter = emptyRowFilter();
  private itemHiddenKey = "\u0000";
  readonly hexPages: PagedList<Json>;
  private hexHiddenKey = "\u0000";
  private pktGroups: Json[] = [];
  private pktGroupsDirty = true;
  private pktGroupsFetching = false;
  dataGen = 0;

  private binding: Binding = {};
  onAttachLost?: () => void;
  onIoError?: (op: string, message: string) => void;
  onUiState?: (state: string) => void;

  constructor(
    readonly deviceId: string,
    readonly profile: ProfileDevice,
    readonly url: string,
    readonly attachTo: number | null = null,
    readonly strictAttach = false,
    readonly filePath: string | null = null,
    private readonly sockets: SocketFactory = realSockets,
    private readonly timers: Timers = realTimers,
    readonly viewOnly = false,
  ) {
    const info = profile.captureInfo();
    this.sampleRate = info.sample_rate;
    this.requestedSamples = info.requested_samples;
    this.deviceName = info.device_name;
    this.packets = new PagedList<Json>((offset, count, tag) => {
      void this.requestJson((id) => ({ type: "packet_page", offset, count, filter: this.pktFilter, id })).then((m) => {
        const rows = Array.isArray(m.packets) ? (m.packets as Json[]) : [];
        const error = typeof m.error === "string" ? m.error : null;
        if (this.packets.answer(offset, rows, num(m.total), tag, error)) this.binding.progress?.(this.lastSample);
        else if (tag.filterGen !== this.packets.filterGen) this.binding.progress?.(this.lastSample);
      });
    });
    this.itemPages = new PagedList<Json>((offset, count, tag) => {
      const hidden = [...this.hiddenDecoders[0]()];
      void this.requestJson((id) => ({ type: "items_page", offset, count, hidden, filter: this.itemFilter, id })).then((m) => {
        const rows = Array.isArray(m.items) ? (m.items as Json[]) : [];
        const error = typeof m.error === "string" ? m.error : null;
        if (this.itemPages.answer(offset, rows, num(m.total), tag, error) || tag.filterGen !== this.itemPages.filterGen) this.binding.progress?.(this.lastSample);
      });
    });
    this.hexPages = new PagedList<Json>(
      (offset, count, tag) => {
        const hidden = [...this.hiddenDecoders[0]()];
        void this.requestJson((id) => ({ type: "hex_page_merged", offset, count, hidden, id })).then((m) => {
          const rows = Array.isArray(m.bytes) ? (m.bytes as Json[]) : [];
          const error = typeof m.error === "string" ? m.error : null;
          if (this.hexPages.answer(offset, rows, num(m.total), tag, error)) this.binding.progress?.(this.lastSample);
        });
      },
      { perSet: HEX_BYTES_PER_SET, max: MAX_HEX_BYTES, fill: false },
    );
  }

  // ---- life

  connect(): void {
    if (this.closed) return;
    const ws = this.sockets(this.url);
    ws.binaryType = "arraybuffer";
    this.ws = ws;
    ws.onopen = () => {
      this.open = true;
      this.connected[1](true);
      if (this.filePath && this.wsId === null) {
        this.io[1]({ op: "load", done: 0, total: 1, path: this.filePath });
        this.send({ type: "load_workspace", path: this.filePath });
      } else {
        const msg: Json = { type: "open_workspace" };
        if (!this.strictAttach) msg.device = this.deviceId;
        const attach = this.attachTo ?? this.wsId;
        if (attach !== null) msg.attach = attach;
        this.send(msg);
      }
    };
    ws.onmessage = (e) => {
      if (e.data instanceof ArrayBuffer) this.frame(new Uint8Array(e.data));
      else if (typeof e.data === "string") {
        let m: unknown;
        try {
          m = JSON.parse(e.data);
        } catch {
          return;
        }
        if (m && typeof m === "object") this.handle(m as Json);
      }
    };
    ws.onerror = () => ws.close();
    ws.onclose = () => {
      if (this.ws !== ws) return;
      this.ws = null;
      this.lost();
    };
  }

  private lost(): void {
    this.open = false;
    this.connected[1](false);
    for (const p of this.pending.values()) {
      this.timers.clearTimeout(p.timer);
      p.resolve(null);
    }
    this.pending.clear();
    for (const p of this.pendingVacTile.values()) {
      this.timers.clearTimeout(p.timer);
      p.resolve(null);
    }
    this.pendingVacTile.clear();
    this.vacAsked.clear();
    this.edgePending.clear();
    this.forgetEdges();
    for (const r of this.pendingJson.values()) r({ error: "server connection lost" });
    this.pendingJson.clear();
    for (const p of this.pendingItems.values()) if (p.kind === "points") p.resolve([]);
    this.pendingItems.clear();
    this.itemsDirty.clear();
    this.setState("offline", null);
    if (!this.closed) this.reconnectTimer = this.timers.setTimeout(() => this.connect(), 2000);
  }

  close(closeOnServer = this.attachTo === null): void {
    this.closed = true;
    if (this.reconnectTimer !== null) this.timers.clearTimeout(this.reconnectTimer);
    const id = this.wsId ?? this.attachTo;
    if (closeOnServer && this.open && id !== null) this.send({ type: "close_workspace", workspace_id: id });
    this.ws?.close();
  }

  bind(b: Binding): void {
    this.binding = b;
    b.state?.(this.lastState, null);
    if (this.lastSample > 0) b.progress?.(this.lastSample);
  }

  send(msg: Json): void {
    if (this.open && this.ws) this.ws.send(JSON.stringify(msg));
  }

  /** Waits for the JSON answer with the new id; an error reply with that id settles it too. */
  requestJson(build: (id: number) => Json): Promise<Json> {
    if (!this.open) return Promise.resolve({ error: "server offline" });
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pendingJson.set(id, resolve);
      this.send(build(id));
    });
  }

  // ---- read-outs

  get workspaceId(): number | null {
    return this.wsId ?? this.attachTo;
  }

  channels(): ChannelDesc[] {
    return this.serverChannels ?? this.profile.channels();
  }

  logs(): string[] {
    const head = this.open
      ? `[info] Connected to server at ${this.url}`
      : `[warn] Server not connected (${this.url}): workspace is empty`;
    return [...this.profile.logs(), head, ...this.captureLog[0]()];
  }

  // ---- messages

  private setState(state: string, detail: string | null): void {
    if (state === "configuring" && this.lastState !== "configuring") this.clearDecodedData();
    this.lastState = state;
    this.binding.state?.(state, detail);
  }

  private clearDecodedData(): void {
    this.dataGen++;
    for (const p of this.pendingItems.values()) if (p.kind === "points") p.resolve([]);
    this.pendingItems.clear();
    this.itemsDirty.clear();
    for (const id of this.itemsCache.instances()) this.itemsCache.drop(id);
    this.pendingHex.clear();
    this.hexDirty.clear();
    this.hexCache.clear();
    this.hexMerged = null;
    const dp = { ...this.decodeProgress[0]() };
    for (const k of Object.keys(dp)) dp[Number(k)] = { progress: 0, items: 0, subItems: 0, done: false };
    this.decodeProgress[1](dp);
    this.forgetEdges();
    for (const l of [this.packets, this.itemPages, this.hexPages]) {
      l.win = null;
      l.total = 0;
      l.dataGen = this.dataGen;
      l.markDirty();
    }
    this.pktGroups = [];
    this.pktGroupsDirty = true;
  }

  private markListsDirty(): void {
    this.packets.markDirty();
    this.itemPages.markDirty();
    this.hexPages.markDirty();
    this.pktGroupsDirty = true;
  }

  private appendLog(lines: string[]): void {
    this.captureLog[1]((l) => {
      const next = [...l, ...lines];
      return next.length > 6000 ? next.slice(1000) : next;
    });
  }

  handle(m: Json): void {
    const id = typeof m.id === "number" ? m.id : -1;
    switch (m.type) {
      case "hello": {
        firstFrame.hello = performance.now();
        firstFrame.tileSent = -1;
        firstFrame.tileAnswer = -1;
        firstFrame.frame = -1;
        this.wsId = typeof m.workspace_id === "number" ? m.workspace_id : null;
        this.sampleRate = num(m.sample_rate, this.sampleRate);
        this.requestedSamples = num(m.requested_samples, this.requestedSamples);
        this.lastSample = num(m.last_sample);
        this.serverDataGen = num(m.data_gen);
        if (typeof m.device_name === "string") this.deviceName = m.device_name;
        if (Array.isArray(m.channels) && m.channels.length) {
          // The server lists channels in order; the page numbers them.
          this.serverChannels = (m.channels as Partial<ChannelDesc>[]).map((c, i) => ({
            index: i,
            name: typeof c.name === "string" ? c.name : `Channel ${i + 1}`,
            color: typeof c.color === "string" ? c.color : "#888888",
            ch_label: typeof c.ch_label === "string" ? c.ch_label : `CH${i + 1}`,
          }));
        }
        this.setState(typeof m.state === "string" ? m.state : "idle", null);
        this.binding.progress?.(this.lastSample);
        if (this.attachTo !== null && this.wsId !== this.attachTo) this.onAttachLost?.();
        break;
      }
      case "state":
        this.lastSample = num(m.last_sample, this.lastSample);
        this.serverDataGen = num(m.data_gen, this.serverDataGen);
        this.forgetEdges();
        this.setState(String(m.state), typeof m.detail === "string" ? m.detail : null);
        this.binding.progress?.(this.lastSample);
        break;
      case "progress":
        this.lastSample = num(m.last_sample, this.lastSample);
        this.serverDataGen = num(m.data_gen, this.serverDataGen);
        this.forgetEdges();
        this.binding.progress?.(this.lastSample);
        break;
      case "capture_config": {
        const cs = readCaptureSettings(m);
        this.captureMode = cs.mode;
        this.captureOperation = cs.operation;
        this.triggerCount = cs.triggerCount;
        this.captureSettings[1](cs);
        this.editedChannels[1](list<number>(m.edited_channels, isNum));
        if (typeof m.sample_rate === "number") this.sampleRate = m.sample_rate;
        if (typeof m.requested_samples === "number") this.requestedSamples = m.requested_samples;
        this.binding.progress?.(this.lastSample);
        break;
      }
      case "trigger_count":
        this.triggerCount = num(m.count);
        this.captureSettings[1]({ ...this.captureSettings[0](), triggerCount: this.triggerCount });
        this.binding.progress?.(this.lastSample);
        break;
      case "pretrig_progress":
        this.binding.pretrigProgress?.(num(m.ms_left), num(m.ms_total));
        break;
      case "capture_refused":
        this.binding.refused?.(String(m.reason ?? ""), String(m.subject ?? ""));
        break;
      case "log":
        if (typeof m.line === "string") this.appendLog([m.line]);
        break;
      case "log_history":
        this.captureLog[1](Array.isArray(m.lines) ? (m.lines as string[]).slice(-5000) : []);
        this.binding.progress?.(this.lastSample);
        break;
      case "workspace_closed":
        if (m.workspace_id === this.wsId || m.workspace_id === this.attachTo) {
          this.closed = true;
          this.setState("offline", null);
          this.onAttachLost?.();
        }
        break;
      case "next_transition": {
        const p = this.edgePending.get(id);
        if (!p) break;
        this.edgePending.delete(id);
        this.edgeInFlight.delete(`${p.key}|${p.dir}|${p.from}`);
        const sample = typeof m.sample === "number" ? m.sample : null;
        this.edgeCache(p.key).record(p.from, p.dir, sample);
        this.transitionCounter[1]((n) => n + 1);
        break;
      }
      case "io_progress":
        if (m.op === "export") {
          const e = this.exportState[0]();
          if (e && e.phase === "running") this.exportState[1]({ ...e, done: num(m.done), total: num(m.total, e.total) });
        } else this.io[1]({ op: String(m.op), done: num(m.done), total: num(m.total), path: this.io[0]()?.path ?? null });
        break;
      case "io_done": {
        const err = typeof m.error === "string" ? m.error : null;
        if (m.op === "export") {
          const e = this.exportState[0]();
          this.exportState[1]({
            phase: err ? "error" : "done",
            done: err ? e?.done ?? 0 : 100,
            total: e?.total ?? 100,
            path: typeof m.path === "string" ? m.path : e?.path ?? "",
            error: err,
          });
          break;
        }
        if (m.op === "overlay" && this.pendingOverlayApply) {
          this.pendingOverlayApply(err);
          this.pendingOverlayApply = null;
        }
        this.io[1](null);
        if (this.pendingIo) {
          this.pendingIo(err);
          this.pendingIo = null;
        }
        if (err) this.onIoError?.(String(m.op), err);
        break;
      }
      case "firmware_status": {
        const r = this.pendingJson.get(id);
        if (r) {
          this.pendingJson.delete(id);
          r(m);
        } else this.firmwareOffer[1]({ ...m, state: typeof m.state === "string" ? m.state : "unknown" });
        break;
      }
      case "firmware_progress": {
        const f = this.firmwareUpdate[0]();
        if (f && f.phase === "running")
          this.firmwareUpdate[1]({ ...f, step: typeof m.step === "string" ? m.step : f.step, done: num(m.done), total: num(m.total) });
        break;
      }
      case "firmware_done": {
        const f = this.firmwareUpdate[0]();
        const err = typeof m.error === "string" ? m.error : null;
        const total = num(m.total, f?.total ?? 1) || 1;
        this.firmwareUpdate[1]({ phase: err ? "error" : "done", step: f?.step ?? "", done: err ? f?.done ?? 0 : total, total, error: err });
        break;
      }
      case "device_offer":
        this.deviceOffer[1]({ capturedOn: String(m.captured_on ?? ""), serial: String(m.serial ?? ""), description: String(m.description ?? "") });
        break;
      case "device_attached":
        this.deviceOffer[1](null);
        this.onDeviceAttached?.(String(m.device ?? ""), String(m.device_name ?? ""));
        break;
      case "overlay":
        this.overlay[1]({
          active: m.active === true,
          canUndo: m.can_undo === true,
          canRedo: m.can_redo === true,
          channels: Array.isArray(m.channels) ? m.channels : [],
        });
        break;
      case "busy":
        this.onIoError?.("busy", String(m.reason ?? ""));
        break;
      case "error": {
        const text = errorText(m);
        this.appendLog([`protocol error (${typeof m.code === "string" ? m.code : "error"}): ${typeof m.message === "string" ? m.message : ""}`]);
        // A JSON request this error answers settles with the error text.
        const r = this.pendingJson.get(id);
        if (r) {
          this.pendingJson.delete(id);
          r({ error: text });
        }
        // So does a transition look-up: it is dropped so it can be asked again.
        const e = this.edgePending.get(id);
        if (e) {
          this.edgePending.delete(id);
          this.edgeInFlight.delete(`${e.key}|${e.dir}|${e.from}`);
        }
        const vt = this.pendingVacTile.get(id);
        if (vt) {
          this.pendingVacTile.delete(id);
          this.timers.clearTimeout(vt.timer);
          vt.resolve(null);
        }
        // And a tile request, which then draws from what is cached.
        const t = this.pending.get(id);
        if (t) {
          this.pending.delete(id);
          this.timers.clearTimeout(t.timer);
          t.resolve(null);
        }
        const lv = this.levelPending.get(id);
        if (lv !== undefined) {
          this.levelPending.delete(id);
          this.levelInFlight.delete(lv);
        }
        this.binding.progress?.(this.lastSample);
        break;
      }
      case "file_state":
        this.fileState[1]({ path: typeof m.path === "string" ? m.path : null, dirty: m.dirty === true, legacy: m.legacy === true });
        break;
      case "ui_state":
        if (typeof m.state === "string") this.onUiState?.(m.state);
        break;
      case "annotations":
        this.annotations[1]({
          markers: Array.isArray(m.markers) ? (m.markers as Json[]) : [],
          measures: Array.isArray(m.measures) ? (m.measures as Json[]) : [],
        });
        break;
      case "generation": {
        const dg = num(m.data_gen);
        if (dg !== this.generation[0]().dataGen) this.forgetEdges();
        this.generation[1]({
          samples: num(m.samples),
          sampleRate: num(m.sample_rate),
          dataGen: dg,
          channels: Array.isArray(m.channels) ? m.channels : [],
          builders: Array.isArray(m.builders) ? m.builders : [],
        });
        this.binding.generation?.();
        break;
      }
      case "pattern_generator":
        this.pattern[1]({
          generator: m.generator && typeof m.generator === "object" ? (m.generator as Json) : null,
          generateOnTrigger: m.generate_on_trigger !== false,
        });
        this.binding.progress?.(this.lastSample);
        break;
      case "pattern_preview":
        this.patternPreview[1]({ status: typeof m.status === "string" ? m.status : "idle", error: typeof m.error === "string" ? m.error : null });
        if (Array.isArray(m.logs)) this.appendLog((m.logs as unknown[]).map((l) => "[pattern] " + String(l)));
        this.binding.progress?.(this.lastSample);
        break;
      case "vacs": {
        const inst = num(m.instance_id, -1);
        if (inst >= 0) {
          this.vacLists[1]({ ...this.vacLists[0](), [inst]: readVacs(m.vacs) });
          this.binding.progress?.(this.lastSample);
        }
        const r = this.pendingJson.get(id);
        if (r) {
          this.pendingJson.delete(id);
          r(m);
        }
        break;
      }
      case "decoders": {
        const list = Array.isArray(m.decoders) ? (m.decoders as Json[]) : [];
        this.decoders[1](list);
        const ids = new Set(list.map((d) => num(d.instance_id, -1)));
        for (const id of this.itemsCache.instances()) if (!ids.has(id)) this.itemsCache.drop(id);
        for (const id of [...this.hexCache.keys()]) if (!ids.has(id)) this.hexCache.delete(id);
        for (const id of [...this.hexDirty]) if (!ids.has(id)) this.hexDirty.delete(id);
        this.hexMerged = null;
        const dp = { ...this.decodeProgress[0]() };
        for (const k of Object.keys(dp)) if (!ids.has(Number(k))) delete dp[Number(k)];
        this.decodeProgress[1](dp);
        this.markListsDirty();
        if (!this.viewOnly) {
          for (const id of ids) if (id >= 0 && !this.itemsCache.has(id)) this.itemsDirty.add(id);
          this.scheduleItems();
        }
        this.binding.progress?.(this.lastSample);
        break;
      }
      case "decode_progress": {
        const id = num(m.instance_id, -1);
        this.decodeProgress[1]({
          ...this.decodeProgress[0](),
          [id]: { progress: num(m.progress), items: num(m.items), subItems: num(m.sub_items), done: m.done === true },
        });
        // The bytes are asked again, from what is held, at the next hex read.
        this.hexStale.add(id);
        if (!this.viewOnly) {
          this.itemsDirty.add(id);
          this.scheduleItems();
        }
        this.markListsDirty();
        this.binding.progress?.(this.lastSample);
        break;
      }
      default: {
        const r = this.pendingJson.get(id);
        if (r) {
          this.pendingJson.delete(id);
          r(m);
        }
      }
    }
  }

  // ---- binary frames

  frame(bytes: Uint8Array): void {
    if (bytes.length < 8) return;
    const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (dv.getUint32(0, true) !== FRAME_MAGIC) return;
    const id = dv.getUint32(4, true);
    const payload = bytes.subarray(8);
    const hx = this.pendingHex.get(id);
    if (hx && !this.pendingItems.has(id)) {
      this.pendingHex.delete(id);
      const page = parseHexPage(payload);
      if (!page) return;
      const next = takeHexPage(this.hexCache, hx.instanceId, hx.offset, page);
      this.hexMerged = null;
      if (next === "restart" || next === "more") {
        this.hexDirty.add(hx.instanceId);
        this.scheduleHex();
      }
      if (next !== "discard") this.binding.progress?.(this.lastSample);
      return;
    }
    const it = this.pendingItems.get(id);
    if (it) {
      this.pendingItems.delete(id);
      const parsed = parseItemsFrame(payload, it.instanceId, it.kind === "points");
      if (it.kind === "full") {
        if (parsed) {
          this.itemsCache.replace(it.instanceId, parsed.items);
          this.binding.progress?.(this.lastSample);
        }
      } else {
        const i = parsed?.items.findIndex((x) => x.channel === it.channel && x.start === it.start && x.end === it.end) ?? -1;
        it.resolve(i >= 0 ? parsed!.points[i] : []);
      }
      return;
    }
    const lv = this.levelPending.get(id);
    if (lv !== undefined) {
      this.levelPending.delete(id);
      this.levelInFlight.delete(lv);
      const pv = new DataView(payload.buffer, payload.byteOffset, payload.byteLength);
      const count = payload.length >= 4 ? pv.getUint32(0, true) : 0;
      this.levels.set(lv, count > 0 && payload.length >= 13 ? (payload[12] === 1 ? 1 : 0) : null);
      this.levelCounter[1]((n) => n + 1);
      return;
    }
    const vt = this.pendingVacTile.get(id);
    if (vt) {
      this.pendingVacTile.delete(id);
      this.timers.clearTimeout(vt.timer);
      vt.resolve(parseCurveTile(payload, vt.req.first, vt.req.spp, vt.req.width));
      return;
    }
    const t = this.pending.get(id);
    if (t) {
      this.pending.delete(id);
      this.timers.clearTimeout(t.timer);
      if (firstFrame.tileAnswer < 0) firstFrame.tileAnswer = performance.now();
      tileRtt.push(performance.now() - t.sentAt);
      if (tileRtt.length > 512) tileRtt.shift();
      t.resolve(payload.slice());
    }
  }

  // ---- tiles

  private tilePart(req: TileRequest, channels: number[], generator: boolean): Promise<Uint8Array | null> {
    if (!this.open) return Promise.resolve(null);
    const id = this.nextId++;
    return new Promise((resolve) => {
      const timer = this.timers.setTimeout(() => {
        if (this.pending.delete(id)) resolve(null);
      }, TILE_TIMEOUT_MS);
      this.pending.set(id, { resolve, timer, sentAt: performance.now() });
      if (firstFrame.tileSent < 0) firstFrame.tileSent = performance.now();
      const msg: Json = { type: "tile", id, first: req.first, spp: req.spp, width: req.width, channels, generator };
      if (generator && req.replayUntil !== undefined) msg.replay_until = req.replayUntil;
      this.send(msg);
    });
  }

  async renderTile(req: TileRequest): Promise<Tile | null> {
    const { capture, gen } = splitKeys(req.channels);
    const [a, b] = await Promise.all([
      capture.length ? this.tilePart(req, capture, false) : Promise.resolve(new Uint8Array(0)),
      gen.length ? this.tilePart(req, gen, true) : Promise.resolve(new Uint8Array(0)),
    ]);
    if (!a || !b) return null;
    const row = req.width * 4;
    if (a.length !== capture.length * row || b.length !== gen.length * row) return null;
    if (!gen.length) return { req, data: a };
    if (!capture.length) return { req, data: b };
    const data = new Uint8Array(req.channels.length * row);
    let ci = 0;
    let gi = 0;
    req.channels.forEach((k, i) => {
      const src = k < GENERATOR_KEY ? a.subarray(ci++ * row, ci * row) : b.subarray(gi++ * row, gi * row);
      data.set(src, i * row);
    });
    return { req, data };
  }

  // ---- curves

  /** One curve tile; null without a connection or after 10 s without an answer. */
  vacTile(instanceId: number, vacId: number, first: number, spp: number, width: number): Promise<CurveTile | null> {
    if (!this.open) return Promise.resolve(null);
    const id = this.nextId++;
    const w = Math.max(1, Math.min(8192, Math.round(width)));
    return new Promise((resolve) => {
      const timer = this.timers.setTimeout(() => {
        if (this.pendingVacTile.delete(id)) resolve(null);
      }, TILE_TIMEOUT_MS);
      this.pendingVacTile.set(id, { resolve, timer, req: { first, spp, width: w } });
      this.send({ type: "vac_tile", id, instance_id: instanceId, vac_id: vacId, first, spp, width: w });
    });
  }

  /** The held curves of an instance; the first call asks the server for them. */
  vacs(instanceId: number): VacInfo[] {
    if (!this.vacAsked.has(instanceId) && this.open) this.refreshVacs(instanceId, true);
    return this.vacLists[0]()[instanceId] ?? [];
  }

  refreshVacs(instanceId: number, force: boolean): void {
    const now = performance.now();
    const last = this.vacAsked.get(instanceId);
    if (!this.open || (!force && last !== undefined && now - last < 400)) return;
    this.vacAsked.set(instanceId, now);
    void this.requestJson((id) => ({ type: "vacs", id, instance_id: instanceId }));
  }

  // ---- transitions and levels

  private edgeCache(key: number): EdgeGapCache {
    let c = this.edgeCaches.get(key);
    if (!c) {
      c = new EdgeGapCache();
      this.edgeCaches.set(key, c);
    }
    return c;
  }

  forgetEdges(): void {
    this.edgeCaches = new Map();
    this.levels = new Map();
    this.levelInFlight.clear();
    this.levelPending.clear();
    this.edgeInFlight.clear();
    this.edgePending.clear();
  }

  nextTransition(key: number, from: number, dir: 1 | -1): EdgeAnswer {
    const f = Math.round(from);
    const known = this.edgeCaches.get(key)?.query(f, dir);
    if (known !== undefined) return known;
    const k = `${key}|${dir}|${f}`;
    if (!this.edgeInFlight.has(k) && this.open) {
      const id = this.nextId++;
      this.edgeInFlight.add(k);
      this.edgePending.set(id, { key, from: f, dir });
      this.send({ type: "next_transition", id, channel: key % GENERATOR_KEY, generator: key >= GENERATOR_KEY, from: f, dir });
    }
    return undefined;
  }

  levelAt(key: number, sample: number): number | null | undefined {
    const i = Math.round(sample);
    const t = this.nextTransition(key, i + 1, -1);
    if (t === undefined) return undefined;
    const lk = `${key}|${t ?? "init"}`;
    if (this.levels.has(lk)) return this.levels.get(lk);
    if (!this.levelInFlight.has(lk) && this.open) {
      const c = t === null ? i + 1 : t + 1;
      const id = this.nextId++;
      this.levelInFlight.add(lk);
      this.levelPending.set(id, lk);
      this.send({ type: "transitions", id, channel: key % GENERATOR_KEY, generator: key >= GENERATOR_KEY, from: c, to: c + 1, max: 1 });
    }
    return undefined;
  }

  // ---- decoded items

  private scheduleItems(): void {
    if (this.itemsTimer !== null) return;
    this.itemsTimer = this.timers.setTimeout(() => {
      this.itemsTimer = null;
      if (!this.open) return;
      for (const instanceId of this.itemsDirty) {
        const id = this.nextId++;
        this.pendingItems.set(id, { kind: "full", instanceId });
        this.send({ type: "items", id, instance_id: instanceId, from: 0, to: Number.MAX_SAFE_INTEGER, min_len: 0 });
      }
      this.itemsDirty.clear();
    }, 200);
  }

  private scheduleHex(): void {
    if (this.hexTimer !== null) return;
    this.hexTimer = this.timers.setTimeout(() => {
      this.hexTimer = null;
      if (!this.open) return;
      for (const instanceId of this.hexDirty) {
        const id = this.nextId++;
        const offset = this.hexCache.get(instanceId)?.bytes.length ?? 0;
        this.pendingHex.set(id, { instanceId, offset });
        this.send({ type: "hex_page", id, instance_id: instanceId, offset, count: HEX_PAGE });
      }
      this.hexDirty.clear();
    }, 200);
  }

  /** The hex bytes of every shown decoder in time order; instances without bytes yet are fetched. */
  hexDump(): HexMerged {
    const ids = this.decoders[0]().map((d) => num(d.instance_id, -1)).filter((id) => id >= 0);
    let ask = false;
    for (const id of ids)
      if (!this.hexCache.has(id) || this.hexStale.has(id)) {
        this.hexStale.delete(id);
        this.hexDirty.add(id);
        ask = true;
      }
    if (ask) this.scheduleHex();
    const hidden = this.hiddenDecoders[0]();
    const order = [...this.hexCache.keys()].filter((id) => !hidden.has(id));
    const key = order.map((id) => `${id}:${this.hexCache.get(id)!.gen}:${this.hexCache.get(id)!.bytes.length}`).join(",");
    if (!this.hexMerged || key !== this.hexMergedKey) {
      this.hexMerged = mergeHex(this.hexCache, order);
      this.hexMergedKey = key;
    }
    return this.hexMerged;
  }

  itemPoints(instanceId: number, channel: number, start: number, end: number): Promise<Point[]> {
    if (!this.open) return Promise.resolve([]);
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pendingItems.set(id, { kind: "points", instanceId, channel, start, end, resolve });
      this.send({ type: "items", id, instance_id: instanceId, from: start, to: start + 1, min_len: 0, with_points: true });
    });
  }

  decoderItems(channel: number, from: number, to: number, minLen: number): Item[] {
    return this.itemsCache.query(channel, from, to, minLen, this.hiddenDecoders[0]());
  }

  toggleDecoderHidden(id: number): void {
    const next = new Set(this.hiddenDecoders[0]());
    if (next.has(id)) next.delete(id);
    else next.add(id);
    this.hiddenDecoders[1](next);
  }

  // ---- lists

  setPacketFilter(f: RowFilter): void {
    if (rowFilterKey(f) === rowFilterKey(this.pktFilter)) return;
    this.pktFilter = f;
    this.packets.resetForFilter();
    this.pktGroups = [];
    this.pktGroupsDirty = true;
  }

  packetCount(): number {
    return this.packets.total;
  }

  /** The held packet rows of the range, each with its absolute index; missing ones are fetched. */
  packetRows(offset: number, count: number): Json[] {
    return withIndex(this.packets.want(offset, count), offset);
  }

  packetGroups(): Json[] {
    if (this.pktGroupsDirty && !this.pktGroupsFetching && this.open) {
      this.pktGroupsFetching = true;
      const filterGen = this.packets.filterGen;
      const dataGen = this.dataGen;
      void this.requestJson((id) => ({ type: "packet_groups", filter: this.pktFilter, id })).then((m) => {
        this.pktGroupsFetching = false;
        if (filterGen !== this.packets.filterGen || dataGen !== this.dataGen || typeof m.error === "string") return;
        this.pktGroups = Array.isArray(m.groups) ? (m.groups as Json[]) : [];
        this.packets.total = num(m.total, this.packets.total);
        this.pktGroupsDirty = false;
        this.binding.progress?.(this.lastSample);
      });
    }
    return this.pktGroups;
  }

  setItemFilter(f: RowFilter): void {
    if (rowFilterKey(f) === rowFilterKey(this.itemFilter)) return;
    this.itemFilter = f;
    this.itemPages.resetForFilter();
  }

  /** Item and hex pages are asked without the hidden decoders: a change of that list fetches them again. */
  private checkHidden(): void {
    const key = [...this.hiddenDecoders[0]()].sort((a, b) => a - b).join(",");
    if (key !== this.itemHiddenKey) {
      this.itemHiddenKey = key;
      this.itemPages.markDirty();
    }
    if (key !== this.hexHiddenKey) {
      this.hexHiddenKey = key;
      this.hexPages.markDirty();
    }
  }

  itemRowCount(): number {
    this.checkHidden();
    if (this.itemPages.total === 0) this.itemPages.want(0, 1);
    return this.itemPages.total;
  }

  itemsPage(offset: number, count: number): Json[] {
    this.checkHidden();
    return withIndex(this.itemPages.want(offset, count), offset);
  }

  hexRowCount(): number {
    this.checkHidden();
    if (this.hexPages.total === 0) this.hexPages.want(0, 1);
    return this.hexPages.total;
  }

  hexPage(offset: number, count: number): Json[] {
    this.checkHidden();
    return withIndex(this.hexPages.want(offset, count), offset);
  }

  setHiddenDecoders(ids: number[]): void {
    this.hiddenDecoders[1](new Set(ids));
  }

  // ---- requests

  startCapture(settings: Json): void {
    this.send({ type: "start_capture", ...settings });
  }

  setGenerationLayout(samples: number, sampleRate: number): void {
    this.send({ type: "set_generation_layout", samples, sample_rate: sampleRate });
  }

  fillGenerationChannel(channel: number, source: "capture" | "high" | "low"): void {
    this.send({ type: "fill_generation_channel", channel, source });
  }

  stopCapture(): void {
    this.send({ type: "stop_capture" });
  }

  setUiState(state: string, markDirty = false): void {
    this.send({ type: "set_ui_state", state, mark_dirty: markDirty });
  }

  saveWorkspace(path: string, uiState: string): Promise<string | null> {
    this.pendingIo?.("cancelled");
    this.io[1]({ op: "save", done: 0, total: 1, path });
    this.send({ type: "save_workspace", path, ui_state: uiState });
    if (!this.open) {
      this.io[1](null);
      return Promise.resolve("server offline");
    }
    return new Promise((resolve) => (this.pendingIo = resolve));
  }

  exportCsv(path: string, options: Json): void {
    this.exportState[1]({ phase: "running", done: 0, total: 100, path, error: null });
    this.send({ type: "export_csv", path, options });
  }

  async firmwareStatus(): Promise<Json> {
    const m = await this.requestJson((id) => ({ type: "firmware_status", id }));
    return { ...m, state: typeof m.state === "string" ? m.state : "unknown" };
  }

  updateFirmware(force = false): void {
    this.firmwareUpdate[1]({ phase: "running", step: "Preparing", done: 0, total: 1, error: null });
    this.firmwareOffer[1](null);
    this.send({ type: "update_firmware", force });
  }

  cancelIo(): void {
    this.send({ type: "cancel_io" });
  }

  async duplicateWorkspace(): Promise<number | null> {
    const m = await this.requestJson((id) => ({ type: "duplicate_workspace", id }));
    return typeof m.workspace_id === "number" ? m.workspace_id : null;
  }

  attachDevice(serial: string): void {
    this.deviceOffer[1](null);
    this.send({ type: "attach_device", serial });
  }

  async deviceInfo(): Promise<Json> {
    const m = await this.requestJson((id) => ({ type: "device_info", id }));
    return { serial: m.serial ?? "", model: m.model ?? "", error: typeof m.error === "string" ? m.error : null, rows: m.rows ?? [] };
  }

  moveMarker(markerId: number, sample: number): void {
    this.send({ type: "move_marker", marker_id: markerId, sample });
  }

  removeMarker(markerId: number): void {
    this.send({ type: "remove_marker", marker_id: markerId });
  }

  clearAnnotations(): void {
    this.send({ type: "clear_annotations" });
  }

  applyOverlay(): Promise<string | null> {
    this.pendingOverlayApply?.("cancelled");
    this.send({ type: "apply_overlay" });
    if (!this.open) return Promise.resolve("server offline");
    return new Promise((resolve) => (this.pendingOverlayApply = resolve));
  }

  clearLogs(): void {
    if (this.open) this.send({ type: "clear_log" });
    this.captureLog[1]([]);
  }

  // ---- scripts: GUI pages, decoders, the pattern generator and signal builders

  private async guiPage(msg: (id: number) => Json): Promise<GuiPage> {
    const m = await this.requestJson(msg);
    return {
      nPages: num(m.n_pages ?? m.nPages, 1),
      page: num(m.page),
      items: Array.isArray(m.items) ? (m.items as Json[]) : [],
      error: typeof m.error === "string" ? m.error : null,
      logs: Array.isArray(m.logs) ? (m.logs as string[]) : [],
    };
  }

  scriptGui(fileName: string, page = 0, values: Json = {}): Promise<GuiPage> {
    return this.guiPage((id) => ({ type: "script_gui", file_name: fileName, page, values, id }));
  }

  patternGui(fileName: string, page = 0, values: Json = {}): Promise<GuiPage> {
    return this.guiPage((id) => ({ type: "pattern_gui", file_name: fileName, page, values, id }));
  }

  builderGui(fileName: string, page = 0, values: Json = {}): Promise<GuiPage> {
    return this.guiPage((id) => ({ type: "builder_gui", file_name: fileName, page, values, id }));
  }

  decoderConfig(instanceId: number): Promise<GuiPage> {
    return this.guiPage((id) => ({ type: "decoder_config", instance_id: instanceId, id }));
  }

  builderConfig(instanceId: number): Promise<GuiPage> {
    return this.guiPage((id) => ({ type: "builder_config", instance_id: instanceId, id }));
  }

  patternConfig(): Promise<GuiPage> {
    return this.guiPage((id) => ({ type: "pattern_config", id }));
  }

  private async added(msg: (id: number) => Json): Promise<{ error: string | null; instanceName: string }> {
    const m = await this.requestJson(msg);
    return { error: typeof m.error === "string" && m.error ? m.error : null, instanceName: typeof m.instance_name === "string" ? m.instance_name : "" };
  }

  addDecoder(fileName: string, values: Json) {
    return this.added((id) => ({ type: "add_decoder", file_name: fileName, values, id }));
  }

  addPattern(fileName: string, values: Json) {
    return this.added((id) => ({ type: "add_pattern", file_name: fileName, values, id }));
  }

  addBuilder(fileName: string, values: Json) {
    return this.added((id) => ({ type: "add_builder", file_name: fileName, values, id }));
  }

  updateDecoder(instanceId: number, values: Json) {
    return this.added((id) => ({ type: "update_decoder", instance_id: instanceId, values, id }));
  }

  updateBuilder(instanceId: number, values: Json) {
    return this.added((id) => ({ type: "update_builder", instance_id: instanceId, values, id }));
  }

  updatePattern(values: Json) {
    return this.added((id) => ({ type: "update_pattern", values, id }));
  }

  removeDecoder(instanceId: number): void {
    this.send({ type: "remove_decoder", instance_id: instanceId });
  }

  relaunchDecoder(instanceId: number): void {
    this.send({ type: "relaunch_decoder", instance_id: instanceId });
  }

  stopDecoder(instanceId: number): void {
    this.send({ type: "stop_decoder", instance_id: instanceId });
  }

  removeBuilder(instanceId: number): void {
    this.send({ type: "remove_builder", instance_id: instanceId });
  }

  rebuildBuilder(instanceId: number): void {
    this.send({ type: "rebuild_builder", instance_id: instanceId });
  }

  removePattern(): void {
    this.send({ type: "remove_pattern" });
  }

  resumePattern(): void {
    this.send({ type: "resume_pattern" });
  }

  previewPattern(): void {
    this.patternPreview[1]({ status: "started" });
    this.send({ type: "preview_pattern" });
  }

  setPatternEnabled(on: boolean): void {
    this.send({ type: "set_pattern_enabled", enabled: on });
  }

  setGenerateOnTrigger(on: boolean): void {
    this.send({ type: "set_generate_on_trigger", enabled: on });
  }

  async detectBaud(channel: number): Promise<{ real: number; nearest: number }> {
    const m = await this.requestJson((id) => ({ type: "detect_baud", channel, id }));
    return { real: num(m.real), nearest: num(m.nearest) };
  }

  // ---- measures and the overlay editor

  async addMeasure(kind: string, channelKey: number, markerA: number, markerB: number, kinds: string[] = [], timePrecision = 4, freqPrecision = 4): Promise<number> {
    const m = await this.requestJson((id) => ({
      type: "add_measure",
      kind,
      channel: channelKey % GENERATOR_KEY,
      generator: channelKey >= GENERATOR_KEY,
      marker_a: markerA,
      marker_b: markerB,
      kinds,
      time_precision: timePrecision,
      freq_precision: freqPrecision,
      id,
    }));
    return num(m.measure_id);
  }

  moveMeasure(measureId: number, sampleA: number, sampleB: number, channelKey?: number): void {
    const msg: Json = { type: "move_measure", measure_id: measureId, sample_a: sampleA, sample_b: sampleB };
    if (channelKey !== undefined) {
      msg.channel = channelKey % GENERATOR_KEY;
      msg.generator = channelKey >= GENERATOR_KEY;
    }
    this.send(msg);
  }

  setMeasureKinds(measureId: number, kinds: string[], timePrecision: number, freqPrecision: number): void {
    this.send({ type: "set_measure_kinds", measure_id: measureId, kinds, time_precision: timePrecision, freq_precision: freqPrecision });
  }

  removeMeasure(measureId: number): void {
    this.send({ type: "remove_measure", measure_id: measureId });
  }

  clearMeasures(): void {
    this.send({ type: "clear_measures" });
  }

  startOverlay(): void {
    this.send({ type: "start_overlay" });
  }

  discardOverlay(): void {
    this.send({ type: "discard_overlay" });
  }

  overlayUndo(): void {
    this.send({ type: "overlay_undo" });
  }

  overlayRedo(): void {
    this.send({ type: "overlay_redo" });
  }

  overlayDraw(channel: number, start: number, end: number, level: number, generator = false): void {
    this.send({ type: "overlay_draw", channel, generator, start_sample: start, end_sample: end, level });
  }

  overlayMoveEdge(channel: number, index: number, sample: number, shiftRight: boolean, generator = false): void {
    this.send({ type: "overlay_move_edge", channel, generator, index, sample, shift_right: shiftRight });
  }

  async hexFind(bytes: number[], from: number, backwards: boolean): Promise<{ index: number | null; ordinal: number; count: number }> {
    const m = await this.requestJson((id) => ({
      type: "hex_find",
      pattern: bytes,
      from: Math.max(0, Math.trunc(from)),
      backwards,
      hidden: [...this.hiddenDecoders[0]()],
      id,
    }));
    return { index: typeof m.index === "number" ? m.index : null, ordinal: num(m.ordinal), count: num(m.count) };
  }

  async addMarker(sample: number): Promise<number> {
    const m = await this.requestJson((id) => ({ type: "add_marker", sample, id }));
    return num(m.marker_id);
  }
}

// The page-side state of one workspace as the user looks at it: viewport,
// rows, selection, hover, capture life cycle and the saved UI state.
import { batch, createSignal } from "solid-js";
import { GENERATOR_KEY, type WorkspaceConnection } from "../session/workspaceConnection";
import { settings } from "../settings/settings";
import type { VacInfo } from "../session/curveTile";
import type { VacView } from "./curveScale";
import { MIN_SPP, animStep, clampViewport, fitViewport, maxSpp, zoomAt as zoomMath, type Viewport } from "./viewport";
import { readUiState, writeUiState } from "./uiState";

const NOT_CAPTURING = new Set(["offline", "idle", "busy", "done", "error"]);
export type CurveTrack = { key: string; instanceId: number; name: string; desc: VacInfo };
export const isCurveKey = (rowKey: string) => /^v\d+:\d+$/.test(rowKey);
export const isGenerationKey = (rowKey: string) => /^gen:\d+$/.test(rowKey);
/** The channel key of a row: the channel of a capture row, 32768 plus it for a generation row. */
export const channelKeyOf = (rowKey: string): number | null =>
  /^c\d+$/.test(rowKey) ? Number(rowKey.slice(1)) : isGenerationKey(rowKey) ? GENERATOR_KEY + Number(rowKey.slice(4)) : null;
/** The channel index a capture or generation row shows. */
export const channelIndexOf = (rowKey: string): number | null => {
  const k = channelKeyOf(rowKey);
  return k === null ? null : k % GENERATOR_KEY;
};

export type SelectedItem = { channel: number; start: number; end: number };

export type Raf = { request(fn: (t: number) => void): number; cancel(h: number): void; now(): number };
const realRaf: Raf = {
  request: (fn) => requestAnimationFrame(fn),
  cancel: (h) => cancelAnimationFrame(h),
  now: () => performance.now(),
};

export class WorkspaceView {
  readonly viewport = createSignal<Viewport>({ first: 0, spp: 1 });
  readonly followLive = createSignal(false);
  private drawnEnd: number | null = null;
  private followEdgeAt: number | null = null;
  private animToken = 0;
  private animHandle: number | null = null;
  private panMemory: number | null = null;
  viewWidth = 1200;

  readonly rowOrder = createSignal<string[]>([]);
  readonly hiddenRows = createSignal<Set<string>>(new Set());
  readonly pinnedRows = createSignal<Set<string>>(new Set());
  readonly channelLabels = createSignal<Record<number, string>>({});
  readonly vacViews = createSignal<Record<string, VacView>>({});
  readonly selectedRows = createSignal<string[]>([]);
  readonly currentRow = createSignal<string | null>(null);
  /** The decoded item selected in a list view or another window, and when it changed. */
  readonly selectedItem = createSignal<SelectedItem | null>(null);
  selectedItemAt = -Infinity;
  /** The last item selected, kept while its glow fades out. */
  lastSelectedItem: SelectedItem | null = null;
  /** Spans the list views highlight in the waveform. */
  readonly hexSelection = createSignal<SelectedItem[]>([]);
  readonly hoverSample = createSignal<number | null>(null);
  readonly hoverChannel = createSignal<number | null>(null);
  readonly scrollTop = createSignal(0);
  readonly labelsWidth = createSignal<number | null>(null);
  readonly captureInfoOpen = createSignal(false);
  readonly captureInfoPos = createSignal({ x: 12, y: 46 });
  // Held for the views and cards that use them, and saved back as they came.
  readonly dockOpen = createSignal<unknown[]>([]);
  readonly probeModels = createSignal<Record<string, string>>({});
  readonly showAnnotations = createSignal(true);
  readonly overlayGrid = createSignal<unknown>(null);
  viewInitialized = false;
  readonly fitEpoch = createSignal(0);

  readonly captureState = createSignal("offline");
  readonly stateDetail = createSignal<string | null>(null);
  readonly pretrigFill = createSignal<{ elapsed: number; total: number } | null>(null);
  readonly collectingSamples = createSignal(false);
  readonly firstArm = createSignal(false);
  readonly captureRefusal = createSignal<{ reason: string; subject: string } | null>(null);
  readonly dataVersion = createSignal(0);
  readonly lastSample = createSignal(0);
  readonly generationCounter = createSignal(0);
  private prevProgress = 0;

  constructor(
    readonly id: string,
    readonly name: string,
    readonly conn: WorkspaceConnection,
    private readonly raf: Raf = realRaf,
    viewportFromUrl: Viewport | null = null,
  ) {
    this.rowOrder[1](conn.channels().map((c) => "c" + c.index));
    const total = this.totalSamples();
    if (viewportFromUrl) {
      this.viewport[1](viewportFromUrl);
      this.viewInitialized = true;
    } else this.viewport[1]({ first: 0, spp: Math.max(total, 1) / 1400 });
    conn.bind({
      state: (s, d) => this.onState(s, d),
      progress: (n) => this.onProgress(n),
      pretrigProgress: (left, total) => this.pretrigFill[1]({ elapsed: (total - left) / 1000, total: total / 1000 }),
      refused: (reason, subject) => this.captureRefusal[1]({ reason, subject }),
      generation: () => this.generationCounter[1]((n) => n + 1),
    });
    conn.onUiState = (text) => this.restoreUiState(text);
  }

  // ---- life cycle

  isCapturing(): boolean {
    return !NOT_CAPTURING.has(this.captureState[0]());
  }

  hasData(): boolean {
    return this.lastSample[0]() > 0 || this.conn.generation().samples > 0;
  }

  totalSamples(): number {
    const captured = this.lastSample[0]();
    const requested = this.conn.requestedSamples;
    if (this.isCapturing() && !this.followLive[0]()) return Math.max(captured, requested);
    const gen = this.conn.generation().samples;
    if (captured === 0 && gen > 0) return gen;
    return captured > 0 ? captured : requested;
  }

  private onState(state: string, detail: string | null): void {
    batch(() => {
      this.captureState[1](state);
      this.stateDetail[1](detail);
      if (state === "configuring") {
        this.setSelectedItem(null);
        this.hexSelection[1]([]);
        this.hoverSample[1](null);
        this.hoverChannel[1](null);
      }
      if (state !== "pretrigger") this.pretrigFill[1](null);
      if (state === "sampling") {
        if (this.prevProgress > 0) this.collectingSamples[1](true);
        this.firstArm[1](false);
      }
      if (state === "done") {
        this.dataVersion[1]((n) => n + 1);
        const captured = this.conn.lastSample;
        if (captured < 0.999 * this.conn.requestedSamples && !this.followLive[0]()) {
          const vp = this.viewport[0]();
          const centre = vp.first + (this.viewWidth * vp.spp) / 2;
          if (centre < 0 || centre > captured) this.setViewport(fitViewport(captured, this.viewWidth));
        }
      }
    });
  }

  private onProgress(n: number): void {
    batch(() => {
      if (n < this.prevProgress) this.collectingSamples[1](false);
      this.prevProgress = n;
      this.lastSample[1](n);
      this.dataVersion[1]((v) => v + 1);
      if (this.conn.attachTo !== null && !this.viewInitialized && n > 0) {
        this.viewInitialized = true;
        this.fitAllNow(this.viewWidth);
      }
      if (this.followLive[0]()) this.applyClamped(this.viewport[0](), this.viewWidth);
    });
  }

  runCapture(captureSettings: Record<string, unknown>): void {
    if (!this.conn.open) return;
    this.firstArm[1](true);
    // The view shows the run from its start: refitted to what is asked, or rewound.
    const samples = Number(captureSettings.samples);
    this.followLive[1](false);
    this.cancelViewAnimation();
    if (settings().jumpToStartOnRun.get()) this.setViewport({ first: 0, spp: this.viewport[0]().spp });
    else if (samples > 0) this.setViewport(fitViewport(samples, this.viewWidth));
    this.viewInitialized = true;
    this.conn.startCapture(captureSettings);
  }

  stopCapture(): void {
    if (this.conn.open) this.conn.stopCapture();
  }

  // ---- pass-throughs of the connection's file, export, firmware and device-offer state

  readonly fileState = () => this.conn.fileState();
  readonly ioState = () => this.conn.io();
  readonly deviceOffer = () => this.conn.deviceOffer();
  readonly exportState = () => this.conn.exportState();
  readonly firmwareUpdate = () => this.conn.firmwareUpdate();
  readonly firmwareOffer = () => this.conn.firmwareOffer();

  /** Saves the workspace with the current UI state; resolves with the error or null. */
  saveTo(path: string): Promise<string | null> {
    return this.conn.saveWorkspace(path, this.uiStateJson());
  }

  exportCsv(path: string, options: Record<string, unknown>): void {
    this.conn.exportCsv(path, options);
  }

  dismissExport(): void {
    this.conn.dismissExport();
  }

  firmwareStatus() {
    return this.conn.firmwareStatus();
  }

  updateFirmware(force = false): void {
    this.conn.updateFirmware(force);
  }

  dismissFirmwareUpdate(): void {
    this.conn.dismissFirmwareUpdate();
  }

  dismissFirmwareOffer(): void {
    this.conn.dismissFirmwareOffer();
  }

  cancelIo(): void {
    this.conn.cancelIo();
  }

  acceptDevice(serial: string): void {
    this.conn.attachDevice(serial);
  }

  declineDevice(): void {
    this.conn.dismissDeviceOffer();
  }

  setSelectedItem(item: SelectedItem | null, now = performance.now()): void {
    const cur = this.selectedItem[0]();
    if (cur === item || (cur && item && cur.channel === item.channel && cur.start === item.start && cur.end === item.end)) return;
    if (cur) this.lastSelectedItem = cur;
    if (item) this.lastSelectedItem = item;
    this.selectedItemAt = now;
    this.selectedItem[1](item);
  }

  // ---- viewport

  private clamp(vp: Viewport, width: number): Viewport {
    const r = clampViewport(vp, {
      total: this.totalSamples(),
      width,
      follow: this.followLive[0](),
      drawnEnd: this.drawnEnd,
      rubberBand: settings().rubberBandEnds.get(),
    });
    if (r.followEdge !== null) this.followEdgeAt = r.followEdge;
    return r.vp;
  }

  private setViewport(vp: Viewport): void {
    this.viewport[1](vp);
  }

  private applyClamped(vp: Viewport, width: number): void {
    this.panMemory = null;
    this.setViewport(this.clamp(vp, width));
  }

  computeZoomAt(x: number, width: number, factor: number): Viewport {
    return this.clamp(zoomMath(this.viewport[0](), x, width, factor, this.totalSamples()), width);
  }

  computeFit(width: number): Viewport {
    return fitViewport(this.totalSamples(), width);
  }

  zoomAt(x: number, width: number, factor: number): void {
    if (!this.hasData()) return;
    this.followLive[1](false);
    this.cancelViewAnimation();
    this.applyClamped(zoomMath(this.viewport[0](), x, width, factor, this.totalSamples()), width);
  }

  canZoomIn(): boolean {
    return this.hasData() && this.viewport[0]().spp > MIN_SPP * 1.0001;
  }

  canZoomOut(width: number): boolean {
    return this.hasData() && this.viewport[0]().spp < maxSpp(this.totalSamples(), width) * 0.9999;
  }

  /** The zoom actions and buttons: animated about the centre. */
  zoomCentre(factor: number, width: number): void {
    if (!this.hasData()) return;
    this.followLive[1](false);
    this.animateViewportTo(this.computeZoomAt(width / 2, width, factor), width);
  }

  panBy(dx: number, width: number): void {
    if (!this.hasData()) return;
    const vp = this.viewport[0]();
    const base = this.panMemory ?? vp.first;
    const raw = base - dx * vp.spp;
    this.cancelViewAnimation();
    this.setViewport(this.clamp({ first: raw, spp: vp.spp }, width));
    const span = width * vp.spp;
    const total = this.totalSamples();
    if (settings().rubberBandEnds.get() && total > span) this.panMemory = Math.min(Math.max(raw, -1.5 * span), total - span + 1.5 * span);
    else this.panMemory = null;
  }

  settleView(width: number): void {
    this.panMemory = null;
    if (!settings().rubberBandEnds.get() || !this.hasData() || this.followLive[0]()) return;
    const vp = this.viewport[0]();
    const span = width * vp.spp;
    const total = this.totalSamples();
    if (total <= span) return;
    const first = Math.min(Math.max(vp.first, 0), total - span);
    if (first !== vp.first) this.animateViewportTo({ first, spp: vp.spp }, width);
  }

  panTo(first: number, width: number): void {
    if (!this.hasData()) return;
    this.cancelViewAnimation();
    this.applyClamped({ first, spp: this.viewport[0]().spp }, width);
  }

  /** The strip's handles: `spp` from the span between the two samples, the left edge at the anchor or `spp` x width before it. */
  resizeViewTo(anchor: number, other: number, width: number): void {
    if (!this.hasData()) return;
    const spp = Math.min(Math.max(Math.abs(other - anchor) / Math.max(width, 1), MIN_SPP), Math.max(MIN_SPP, maxSpp(this.totalSamples(), width)));
    const first = other > anchor ? anchor : anchor - spp * width;
    this.cancelViewAnimation();
    this.applyClamped({ first, spp }, width);
  }

  fitAll(width: number): void {
    if (this.hasData()) this.animateViewportTo(this.computeFit(width), width);
  }

  fitAllNow(width: number): void {
    if (!this.hasData()) return;
    this.cancelViewAnimation();
    this.applyClamped(this.computeFit(width), width);
  }

  centerOn(sample: number, width: number): void {
    if (!this.hasData()) return;
    const spp = this.viewport[0]().spp;
    this.animateViewportTo(this.clamp({ first: sample - (width * spp) / 2, spp }, width), width);
  }

  zoomToRange(a: number, b: number, width: number): void {
    if (!this.hasData() || Math.abs(b - a) < 1) return;
    const spp = Math.max(MIN_SPP, Math.abs(b - a) / Math.max(width, 100));
    this.animateViewportTo(this.clamp({ first: Math.min(a, b), spp }, width), width);
  }

  cancelViewAnimation(): void {
    this.animToken++;
    if (this.animHandle !== null) this.raf.cancel(this.animHandle);
    this.animHandle = null;
  }

  animateViewportTo(target: Viewport, width: number): void {
    const from = this.viewport[0]();
    if (from.first === target.first && from.spp === target.spp) return;
    this.cancelViewAnimation();
    this.panMemory = null;
    if (!(from.spp > 0)) {
      this.setViewport(target);
      return;
    }
    const token = this.animToken;
    const start = this.raf.now();
    const step = () => {
      if (token !== this.animToken) return;
      const t = Math.min(1, (this.raf.now() - start) / 150);
      this.setViewport(animStep(from, target, width, t));
      if (t < 1) this.animHandle = this.raf.request(step);
      else this.animHandle = null;
    };
    this.animHandle = this.raf.request(step);
  }

  toggleFollowLive(width: number): void {
    const on = !this.followLive[0]();
    this.followLive[1](on);
    if (on && this.hasData()) this.applyClamped(this.viewport[0](), width);
  }

  breakFollow(): void {
    this.followLive[1](false);
  }

  setDrawnEnd(sample: number): void {
    this.drawnEnd = sample;
  }

  followEdge(): number | null {
    return this.followEdgeAt;
  }

  // ---- rows

  registerRows(keys: string[]): void {
    const order = this.rowOrder[0]();
    const add = keys.filter((k) => !order.includes(k));
    if (add.length) this.rowOrder[1]([...order, ...add]);
  }

  hideRow(key: string): void {
    const hidden = this.hiddenRows[0]();
    if (this.rowOrder[0]().length - hidden.size <= 1 || hidden.has(key)) return;
    this.hiddenRows[1](new Set([...hidden, key]));
  }

  /** Applies only when at least one row of the order stays visible. */
  hideRows(keys: string[]): void {
    const next = new Set([...this.hiddenRows[0](), ...keys]);
    if (!this.rowOrder[0]().some((k) => !next.has(k))) return;
    this.hiddenRows[1](next);
  }

  hideOtherRows(keep: string[], all: string[]): void {
    if (!keep.length) return;
    this.hideRows(all.filter((k) => !keep.includes(k)));
  }

  /** Generation rows are never pinned. */
  pinRows(keys: string[], on: boolean): void {
    const next = new Set(this.pinnedRows[0]());
    for (const k of keys) {
      if (k.startsWith("gen:")) continue;
      if (on) next.add(k);
      else next.delete(k);
    }
    this.pinnedRows[1](next);
  }

  /** Gathers the listed rows contiguously at the anchor's place, in their current order. */
  groupRows(keys: string[], anchor: string): void {
    const order = this.rowOrder[0]();
    const group = order.filter((k) => keys.includes(k));
    if (group.length < 2 || !group.includes(anchor)) return;
    const rest = order.filter((k) => !group.includes(k) || k === anchor);
    const at = rest.indexOf(anchor);
    rest.splice(at, 1, ...group);
    this.rowOrder[1](rest);
  }

  showRow(key: string): void {
    const next = new Set(this.hiddenRows[0]());
    next.delete(key);
    this.hiddenRows[1](next);
  }

  showAllRows(): void {
    this.hiddenRows[1](new Set<string>());
  }

  moveRow(key: string, target: string, after: boolean): void {
    const order = this.rowOrder[0]();
    if (key === target || !order.includes(key) || !order.includes(target)) return;
    const rest = order.filter((k) => k !== key);
    const at = rest.indexOf(target) + (after ? 1 : 0);
    rest.splice(at, 0, key);
    this.rowOrder[1](rest);
  }

  resetRowOrder(): void {
    const channels = this.conn.channels().map((c) => "c" + c.index);
    this.rowOrder[1]([...channels, ...this.rowOrder[0]().filter((k) => !channels.includes(k))]);
  }

  renameChannel(index: number, text: string): void {
    const t = text.trim();
    const ch = this.conn.channels().find((c) => c.index === index);
    const label = t || (ch ? ch.ch_label.replace(/^CH ?/, "Channel ") : "");
    this.channelLabels[1]({ ...this.channelLabels[0](), [index]: label });
  }

  labelOf(index: number): string {
    const l = this.channelLabels[0]()[index];
    return l ?? this.conn.channels().find((c) => c.index === index)?.name ?? `Channel ${index + 1}`;
  }

  /** The rows the waveform shows, pinned first. */
  /** The curves of every decoder instance, named A0, A1, ... in decoder and curve order. */
  curveTracks(): CurveTrack[] {
    const out: CurveTrack[] = [];
    for (const d of this.conn.decoders()) {
      const inst = typeof d.instance_id === "number" ? d.instance_id : -1;
      if (inst < 0) continue;
      for (const desc of this.conn.vacs(inst)) out.push({ key: `v${inst}:${desc.vacId}`, instanceId: inst, name: "A" + out.length, desc });
    }
    return out;
  }

  /** Channel rows weigh 1, a curve track its size (1 to 5). */
  rowWeight(key: string, tracks: CurveTrack[]): number {
    if (!isCurveKey(key)) return 1;
    const t = tracks.find((x) => x.key === key);
    const size = this.vacViews[0]()[key]?.size ?? t?.desc.size ?? 1;
    return Math.min(5, Math.max(1, Math.round(size)));
  }

  setVacView(key: string, patch: VacView): void {
    this.vacViews[1]({ ...this.vacViews[0](), [key]: { ...this.vacViews[0]()[key], ...patch } });
  }

  /** Vertical zoom of a curve track by a factor, within 1 to 64, the centre kept within its limits. */
  zoomVac(key: string, factor: number): void {
    const cur = this.vacViews[0]()[key] ?? {};
    const zoom = Math.min(64, Math.max(1, (cur.zoom ?? 1) * factor));
    const half = 0.5 / zoom;
    this.setVacView(key, { zoom, center: Math.min(1 - half, Math.max(half, cur.center ?? 0.5)) });
  }

  fitVac(key: string): void {
    this.setVacView(key, { zoom: 1, center: 0.5 });
  }

  toggleVacLog(key: string): void {
    this.setVacView(key, { log: !this.vacViews[0]()[key]?.log, zoom: 1, center: 0.5 });
  }

  /** One generation row per channel that is not an input, when the device generates and the operation is not a plain capture. */
  generationRows(): string[] {
    const cs = this.conn.captureSettings();
    if (!this.conn.capabilities().signal_generator || cs.operation === "capture") return [];
    return this.conn
      .channels()
      .filter((c) => (cs.channelIo[c.index] ?? "input") !== "input")
      .map((c) => "gen:" + c.index);
  }

  /** Channels that are not shown: the clock in state mode and the second channel of every enabled differential pair. */
  private absorbedChannels(): Set<number> {
    const cs = this.conn.captureSettings();
    const out = new Set<number>();
    if (cs.mode === "state" && cs.stateClockChannel !== null) out.add(cs.stateClockChannel);
    const pairs = this.conn.capabilities().differential_pairs as { first?: number; second?: number }[];
    pairs.forEach((p, i) => {
      if (cs.differential[i] && typeof p.second === "number") out.add(p.second);
    });
    return out;
  }

  displayedRows(): string[] {
    const gen = this.generationRows();
    const keys = [...this.conn.channels().map((c) => "c" + c.index), ...this.curveTracks().map((t) => t.key)];
    this.registerRows([...keys, ...gen]);
    const order = this.rowOrder[0]();
    const all = [...order.filter((k) => keys.includes(k)), ...keys.filter((k) => !order.includes(k))];
    const genOrdered = [...order.filter((k) => gen.includes(k)), ...gen.filter((k) => !order.includes(k))];
    const hidden = this.hiddenRows[0]();
    const absorbed = this.absorbedChannels();
    const pinned = this.pinnedRows[0]();
    const shown = all.filter((k) => !hidden.has(k) && !(k.startsWith("c") && absorbed.has(Number(k.slice(1)))));
    return [...shown.filter((k) => pinned.has(k)), ...shown.filter((k) => !pinned.has(k)), ...genOrdered.filter((k) => !hidden.has(k))];
  }

  selectRow(key: string): void {
    this.selectedRows[1]([key]);
    this.currentRow[1](key);
    this.anchorRow = key;
  }

  private anchorRow: string | null = null;

  /** Ctrl+click toggles, Shift+click selects the range from the anchor, both add the range. */
  clickRow(key: string, add: boolean, range: boolean): void {
    const rows = this.displayedRows();
    const anchor = this.anchorRow ?? this.currentRow[0]();
    if (range && anchor && rows.includes(anchor)) {
      const a = rows.indexOf(anchor);
      const b = rows.indexOf(key);
      const span = rows.slice(Math.min(a, b), Math.max(a, b) + 1);
      this.selectedRows[1](add ? [...new Set([...this.selectedRows[0](), ...span])] : span);
    } else if (add) {
      const sel = this.selectedRows[0]();
      this.selectedRows[1](sel.includes(key) ? sel.filter((k) => k !== key) : [...sel, key]);
      this.anchorRow = key;
    } else {
      this.selectedRows[1]([key]);
      this.anchorRow = key;
    }
    this.currentRow[1](key);
  }

  clearSelection(): void {
    this.selectedRows[1]([]);
  }

  /** Makes the row below (1) or above (-1) current; `extend` selects the range from the anchor. */
  stepRow(dir: 1 | -1, extend: boolean): string | null {
    const rows = this.displayedRows();
    if (!rows.length) return null;
    const cur = this.currentRow[0]();
    const i = cur ? rows.indexOf(cur) : -1;
    const next = i < 0 ? (dir > 0 ? rows[0] : rows[rows.length - 1]) : rows[Math.min(rows.length - 1, Math.max(0, i + dir))];
    if (extend) {
      const anchor = this.anchorRow ?? cur ?? next;
      const a = rows.indexOf(anchor);
      const b = rows.indexOf(next);
      this.selectedRows[1](rows.slice(Math.min(a, b), Math.max(a, b) + 1));
      this.anchorRow = anchor;
      this.currentRow[1](next);
    } else this.selectRow(next);
    return next;
  }

  selectedChannel(): number | null {
    const cur = this.currentRow[0]();
    return cur ? channelKeyOf(cur) : null;
  }

  // ---- hover

  /** The hover sample: the sample under the pointer, or the nearest transition of the row within 16 pixels. */
  hoverAt(x: number, channel: number | null, ctrl: boolean): void {
    const vp = this.viewport[0]();
    const raw = vp.first + x * vp.spp;
    let best = Math.round(raw);
    if (!ctrl && channel !== null) {
      const reach = 16 * vp.spp;
      let bestD = Infinity;
      for (const t of [this.conn.nextTransition(channel, Math.floor(raw) + 1, -1), this.conn.nextTransition(channel, Math.floor(raw), 1)]) {
        if (typeof t !== "number") continue;
        const d = Math.abs(t - raw);
        if (d <= reach && d < bestD) {
          bestD = d;
          best = t;
        }
      }
    }
    this.hoverSample[1](best);
    this.hoverChannel[1](channel);
  }

  clearHover(): void {
    this.hoverSample[1](null);
    this.hoverChannel[1](null);
  }

  // ---- edge navigation

  private pendingEdge: { dir: 1 | -1; first: number; animate: boolean; channel: number } | null = null;

  /** Moves the view so the next (previous) transition of a channel (the selected one by default) lies 2 pixels inside the edge. */
  edgeStep(dir: 1 | -1, width: number, animate: boolean, channel: number | null = this.selectedChannel()): boolean {
    const ch = channel;
    if (ch === null || !this.hasData()) return false;
    const vp = this.viewport[0]();
    const from = dir > 0 ? vp.first + width * vp.spp : vp.first;
    const s = this.conn.nextTransition(ch, from, dir);
    if (s === undefined) {
      this.pendingEdge = { dir, first: vp.first, animate, channel: ch };
      return false;
    }
    this.pendingEdge = null;
    if (s === null) return false;
    this.breakFollow();
    const first = dir > 0 ? s - (width - 2) * vp.spp : s - 2 * vp.spp;
    const target = this.clamp({ first, spp: vp.spp }, width);
    if (animate) this.animateViewportTo(target, width);
    else {
      this.cancelViewAnimation();
      this.setViewport(target);
    }
    return true;
  }

  /** New transition answers arrived: a waiting step runs again unless the view moved. */
  retryEdgeStep(width: number): void {
    const p = this.pendingEdge;
    if (!p) return;
    if (this.viewport[0]().first !== p.first) {
      this.pendingEdge = null;
      return;
    }
    this.edgeStep(p.dir, width, p.animate, p.channel);
  }

  dropEdgeStep(): void {
    this.pendingEdge = null;
  }

  initialOrder(): boolean {
    const channels = this.conn.channels().map((c) => "c" + c.index);
    const order = this.rowOrder[0]();
    return channels.every((k, i) => order[i] === k);
  }

  // ---- UI state

  uiStateJson(): string {
    return writeUiState(this);
  }

  pushUiState(markDirty: boolean): void {
    this.conn.setUiState(this.uiStateJson(), markDirty);
  }

  /** Applies a saved UI state; a text that is not JSON or of another version changes nothing. */
  restoreUiState(text: string): void {
    readUiState(this, text);
  }
}

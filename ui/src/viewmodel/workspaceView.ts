// The page-side state of one workspace as the user looks at it: the viewport
// and rows of its parts, plus selection, hover, edge steps and the saved UI state.
import { createSignal } from "solid-js";
import type { WorkspaceConnection } from "../session/workspaceConnection";
import type { Viewport } from "./viewport";
import { realRaf, type Raf } from "./viewAnimation";
import { CaptureLifecycle } from "./captureLifecycle";
import { channelKeyOf, type SelectedItem } from "./rowKeys";
import { readUiState, sharedUiState, writeUiState } from "./uiState";
import { initialDeviceConfig, type DeviceConfig } from "./deviceConfig";
import { defaultTriggerConfig, type TriggerConfig } from "./triggerConfig";

export { channelIndexOf, channelKeyOf, isCurveKey, isGenerationKey, type CurveTrack, type SelectedItem } from "./rowKeys";
export type { Raf } from "./viewAnimation";

export class WorkspaceView extends CaptureLifecycle {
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
  readonly fitEpoch = createSignal(0);
  /** The capture settings the next run takes; replaced whole, edited only while no capture runs. */
  readonly deviceConfig = createSignal<DeviceConfig>(
    initialDeviceConfig(this.conn.capture.requestedSamples, this.conn.capture.sampleRate, this.conn.device.capabilities(), this.conn.channels().length),
  );
  readonly triggerConfig = createSignal<TriggerConfig>(defaultTriggerConfig());
  /** The dock's capture settings as saved with the view state, and how a saved one is applied; set by the capture set-up. */
  captureSetup: () => unknown = () => undefined;
  applyCaptureSetup: (setup: unknown) => void = () => {};
  /** The state last stored on the server or taken from it, whole and as far as the tabs share it. */
  private syncedUiState: string | null = null;
  syncedShared: string | null = null;
  private uiStateSeen = false;

  constructor(
    readonly id: string,
    readonly name: string,
    conn: WorkspaceConnection,
    raf: Raf = realRaf,
    viewportFromUrl: Viewport | null = null,
  ) {
    super(conn, raf);
    this.rowOrder[1](conn.channels().map((c) => "c" + c.index));
    const total = this.totalSamples();
    if (viewportFromUrl) {
      this.viewport[1](viewportFromUrl);
      this.viewInitialized = true;
    } else this.viewport[1]({ first: 0, spp: Math.max(total, 1) / 1400 });
    this.bindCapture();
    conn.onUiState = (text) => this.restoreUiState(text);
  }

  protected clearRunSelection(): void {
    this.setSelectedItem(null);
    this.hexSelection[1]([]);
    this.hoverSample[1](null);
    this.hoverChannel[1](null);
  }

  private readonly releases: (() => void)[] = [];
  /** What a feature hooked onto the page for this view, undone when the view goes away. */
  onRelease(undo: () => void): void {
    this.releases.push(undo);
  }
  /** The tab closed: every hook a feature made for this view is undone. */
  release(): void {
    for (const undo of this.releases.splice(0)) undo();
  }

  /** Saves the workspace with the current UI state; resolves with the error or null. */
  saveTo(path: string): Promise<string | null> {
    return this.conn.files.saveWorkspace(path, this.uiStateJson());
  }

  setSelectedItem(item: SelectedItem | null, now = performance.now()): void {
    const cur = this.selectedItem[0]();
    if (cur === item || (cur && item && cur.channel === item.channel && cur.start === item.start && cur.end === item.end)) return;
    if (cur) this.lastSelectedItem = cur;
    if (item) this.lastSelectedItem = item;
    this.selectedItemAt = now;
    this.selectedItem[1](item);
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
      for (const t of [this.conn.data.nextTransition(channel, Math.floor(raw) + 1, -1), this.conn.data.nextTransition(channel, Math.floor(raw), 1)]) {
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
    const s = this.conn.data.nextTransition(ch, from, dir);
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

  // ---- UI state

  uiStateJson(): string {
    return writeUiState(this);
  }

  sharedUiState(): string {
    return sharedUiState(this);
  }

  /** Stores the view state on the server, unless it holds this very state already. */
  pushUiState(markDirty: boolean): void {
    const text = this.uiStateJson();
    if (text === this.syncedUiState) return;
    this.conn.setUiState(text, markDirty);
    this.syncedUiState = text;
    this.syncedShared = this.sharedUiState();
  }

  /**
   * Applies a saved UI state; a text that is not JSON or of another version changes nothing.
   * The first is applied whole; a later one comes from another tab on the workspace, and only
   * what the tabs share is taken, without sending it back.
   */
  restoreUiState(text: string): void {
    const s = readUiState(this, text, !this.uiStateSeen);
    if (!s) return;
    this.uiStateSeen = true;
    if ("captureSetup" in s) this.applyCaptureSetup(s.captureSetup);
    this.syncedUiState = this.uiStateJson();
    this.syncedShared = this.sharedUiState();
  }
}

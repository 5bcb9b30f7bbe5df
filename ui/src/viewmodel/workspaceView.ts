// The page-side state of one workspace as the user looks at it, composed of
// parts: the viewport, the rows, the selection and hover, the capture's life
// cycle and edge steps, beside the panels' own view state and the saved UI state.
import { createSignal } from "solid-js";
import type { WorkspaceConnection } from "../session/workspaceConnection";
import type { Viewport } from "./viewport";
import { realRaf, type Raf } from "./viewAnimation";
import { ViewportModel } from "./viewportModel";
import { RowModel } from "./rowModel";
import { Selection } from "./selection";
import { CaptureLifecycle } from "./captureLifecycle";
import { EdgeSteps } from "./edgeSteps";
import { readUiState, sharedUiState, writeUiState, type SavedView } from "./uiState";
import { initialDeviceConfig, type DeviceConfig } from "./deviceConfig";
import { defaultTriggerConfig, type TriggerConfig } from "./triggerConfig";

export { channelIndexOf, channelKeyOf, isCurveKey, isGenerationKey, type CurveTrack, type SelectedItem } from "./rowKeys";
export type { Raf } from "./viewAnimation";
export type { ViewportModel } from "./viewportModel";
export type { RowModel } from "./rowModel";
export type { Selection } from "./selection";
export type { CaptureLifecycle } from "./captureLifecycle";
export type { EdgeSteps } from "./edgeSteps";

export class WorkspaceView {
  /** The horizontal view: viewport, zoom, pan, fit and follow-live. */
  readonly viewport: ViewportModel;
  /** The rows: order, hiding, pinning, labels and curve tracks. */
  readonly rows: RowModel;
  /** Selected rows and items, the list views' highlights and the hover. */
  readonly selection: Selection;
  /** The capture's life cycle as the view follows it, and the runs it starts. */
  readonly capture: CaptureLifecycle;
  /** Steps to the next or previous transition. */
  readonly edges: EdgeSteps;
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
  readonly deviceConfig: ReturnType<typeof createSignal<DeviceConfig>>;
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
    readonly conn: WorkspaceConnection,
    raf: Raf = realRaf,
    viewportFromUrl: Viewport | null = null,
  ) {
    this.viewport = new ViewportModel(raf, { totalSamples: () => this.capture.totalSamples(), hasData: () => this.capture.hasData() });
    this.rows = new RowModel(conn);
    this.selection = new Selection(this.rows, this.viewport, conn.data);
    this.capture = new CaptureLifecycle(conn, this.viewport, () => this.selection.clearRunSelection());
    this.edges = new EdgeSteps(this.viewport, this.capture, conn.data, () => this.selection.selectedChannel());
    this.deviceConfig = createSignal<DeviceConfig>(
      initialDeviceConfig(conn.capture.requestedSamples, conn.capture.sampleRate, conn.device.capabilities(), conn.channels().length),
    );
    this.rows.rowOrder[1](conn.channels().map((c) => "c" + c.index));
    const total = this.capture.totalSamples();
    if (viewportFromUrl) {
      this.viewport.current[1](viewportFromUrl);
      this.capture.viewInitialized = true;
    } else this.viewport.current[1]({ first: 0, spp: Math.max(total, 1) / 1400 });
    this.capture.bindCapture();
    conn.onUiState = (text) => this.restoreUiState(text);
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

  // ---- UI state

  /** The parts of the view its saved state holds. */
  private saved(): SavedView {
    const { capture, rows, selection } = this;
    return {
      viewport: this.viewport.current,
      get viewInitialized() {
        return capture.viewInitialized;
      },
      set viewInitialized(on: boolean) {
        capture.viewInitialized = on;
      },
      scrollTop: this.scrollTop,
      labelsWidth: this.labelsWidth,
      captureInfoOpen: this.captureInfoOpen,
      captureInfoPos: this.captureInfoPos,
      dockOpen: this.dockOpen,
      probeModels: this.probeModels,
      selectedRows: selection.selectedRows,
      currentRow: selection.currentRow,
      showAnnotations: this.showAnnotations,
      channelLabels: rows.channelLabels,
      vacViews: rows.vacViews,
      rowOrder: rows.rowOrder,
      hiddenRows: rows.hiddenRows,
      pinnedRows: rows.pinnedRows,
      overlayGrid: this.overlayGrid,
      captureSetup: () => this.captureSetup(),
    };
  }

  uiStateJson(): string {
    return writeUiState(this.saved());
  }

  sharedUiState(): string {
    return sharedUiState(this.saved());
  }

  /** Stores the view state on the server, unless it holds this very state already. Not before
   * the server answered the tab's open: the workspace's own state, on its way, would be replaced. */
  pushUiState(markDirty: boolean): void {
    if (!this.conn.isAnswered()) return;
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
    const s = readUiState(this.saved(), text, !this.uiStateSeen);
    if (!s) return;
    this.uiStateSeen = true;
    if ("captureSetup" in s) this.applyCaptureSetup(s.captureSetup);
    this.syncedUiState = this.uiStateJson();
    this.syncedShared = this.sharedUiState();
  }
}

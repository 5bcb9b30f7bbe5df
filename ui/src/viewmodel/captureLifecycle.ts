// The capture's life cycle as the view follows it: state, progress, refusals and the runs it starts.
import { batch, createSignal, type Accessor } from "solid-js";
import type { WorkspaceConnection } from "../session/workspaceConnection";
import { settings } from "../settings/settings";
import { fitViewport } from "./viewport";
import type { ViewportModel } from "./viewportModel";

const NOT_CAPTURING = new Set(["offline", "idle", "busy", "done", "error"]);

export class CaptureLifecycle {
  /** The capture store's state, its detail and the samples captured; read-only here. */
  readonly captureState: readonly [Accessor<string>];
  readonly stateDetail: readonly [Accessor<string | null>];
  readonly lastSample: readonly [Accessor<number>];
  readonly pretrigFill = createSignal<{ elapsed: number; total: number } | null>(null);
  readonly collectingSamples = createSignal(false);
  readonly firstArm = createSignal(false);
  readonly captureRefusal = createSignal<{ reason: string; subject: string } | null>(null);
  readonly dataVersion = createSignal(0);
  /** Bumped by each page of the paged lists; apart from dataVersion so that a page does not redraw the waveform. */
  readonly listVersion = createSignal(0);
  readonly generationCounter = createSignal(0);
  private prevProgress = 0;
  viewInitialized = false;

  constructor(
    private readonly conn: WorkspaceConnection,
    private readonly viewport: ViewportModel,
    /** Drops the hover and item selection of the run before. */
    private readonly clearRunSelection: () => void,
  ) {
    this.captureState = [conn.capture.captureState];
    this.stateDetail = [conn.capture.stateDetail];
    this.lastSample = [conn.capture.capturedSamples];
  }

  /** Follows the connection; called once the whole view is built, as the first calls come at once. */
  bindCapture(): void {
    this.conn.bind({
      state: (s) => this.onState(s),
      progress: (n) => this.onProgress(n),
      lists: () => this.listVersion[1]((n) => n + 1),
      pretrigProgress: (left, total) => this.pretrigFill[1]({ elapsed: (total - left) / 1000, total: total / 1000 }),
      refused: (reason, subject) => this.captureRefusal[1]({ reason, subject }),
      generation: () => this.generationCounter[1]((n) => n + 1),
    });
  }

  isCapturing(): boolean {
    return !NOT_CAPTURING.has(this.captureState[0]());
  }

  hasData(): boolean {
    return this.lastSample[0]() > 0 || this.conn.generation.generation().samples > 0;
  }

  totalSamples(): number {
    const captured = this.lastSample[0]();
    const requested = this.conn.capture.requestedSamples;
    if (this.isCapturing() && !this.viewport.followLive[0]()) return Math.max(captured, requested);
    const gen = this.conn.generation.generation().samples;
    if (captured === 0 && gen > 0) return gen;
    return captured > 0 ? captured : requested;
  }

  private onState(state: string): void {
    batch(() => {
      if (state === "configuring") {
        this.clearRunSelection();
      }
      if (state !== "pretrigger") this.pretrigFill[1](null);
      if (state === "sampling") {
        if (this.prevProgress > 0) this.collectingSamples[1](true);
        this.firstArm[1](false);
      }
      if (state === "done") {
        this.dataVersion[1]((n) => n + 1);
        const captured = this.conn.capture.lastSample;
        if (captured < 0.999 * this.conn.capture.requestedSamples && !this.viewport.followLive[0]()) {
          const vp = this.viewport.current[0]();
          const centre = vp.first + (this.viewport.viewWidth * vp.spp) / 2;
          if (centre < 0 || centre > captured) this.viewport.setViewport(fitViewport(captured, this.viewport.viewWidth));
        }
      }
    });
  }

  private onProgress(n: number): void {
    batch(() => {
      if (n < this.prevProgress) this.collectingSamples[1](false);
      this.prevProgress = n;
      this.dataVersion[1]((v) => v + 1);
      if (this.conn.attachTo !== null && !this.viewInitialized && n > 0) {
        this.viewInitialized = true;
        this.viewport.fitAllNow(this.viewport.viewWidth);
      }
      if (this.viewport.followLive[0]()) this.viewport.applyClamped(this.viewport.current[0](), this.viewport.viewWidth);
    });
  }

  /** Set once the tab started a capture of its own: the server's settings are no longer adopted then. */
  ownCaptureStarted = false;

  /**
   * Starts a run with these settings. Unless the view is to centre on the
   * trigger, it first moves so the run shows: to the whole length when the
   * view lies outside it or is zoomed far out, else to sample 0 when the
   * settings ask to jump to the start.
   */
  runCapture(captureSettings: Record<string, unknown>, centreOnTrigger = false): void {
    if (!this.conn.open) return;
    const samples = Number(captureSettings.samples);
    this.viewport.followLive[1](false);
    if (!centreOnTrigger) {
      const w = Math.max(100, this.viewport.viewWidth);
      const n = Math.max(1, samples > 0 ? samples : 1);
      const vp = this.viewport.current[0]();
      const centre = vp.first + (w * vp.spp) / 2;
      if (centre < 0 || centre > 1.01 * n || vp.spp > (2 * n) / w) this.viewport.animateViewportTo(fitViewport(n, w), w);
      else if (settings().jumpToStartOnRun.get()) this.viewport.animateViewportTo({ first: 0, spp: vp.spp }, w);
    }
    this.viewInitialized = true;
    this.firstArm[1](true);
    this.conn.capture.startCapture(captureSettings);
  }

  stopCapture(): void {
    if (this.conn.open) this.conn.capture.stopCapture();
  }
}

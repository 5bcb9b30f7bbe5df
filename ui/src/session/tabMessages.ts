// What the server's messages do to one tab: each store takes what is its
// own, then the view bound to the tab is told, paced where messages come fast.
import { batch } from "solid-js";
import type { Link } from "../link/link";
import type { Timers } from "../link/requests";
import type { ServerMsg } from "../protocol/decodeServer";
import { helloArrived } from "./tiles";
import { LIST_PERIOD_MS, ProgressPacer } from "./progressPacer";
import type { TabStores } from "./tabStores";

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

/** The tab's side of what the messages report: how it was opened and whom it tells. */
export type TabOwner = {
  readonly attachTo: number | null;
  readonly viewOnly: boolean;
  onAttachLost?: () => void;
  onWorkspaceGone?: (held: HeldWorkspace) => void;
  onUiState?: (state: string) => void;
};

export class TabMessages {
  private readonly pacer: ProgressPacer;
  private readonly listPacer: ProgressPacer;
  /** The sample count of the last progress notice given. */
  private toldSample = 0;
  private binding: Binding = {};
  private dataGenCounter = 0;
  private held: HeldWorkspace | null = null;

  constructor(
    private readonly link: Link,
    private readonly s: TabStores,
    private readonly owner: TabOwner,
    timers: Timers,
  ) {
    this.pacer = new ProgressPacer(timers, () => batch(() => this.tell()));
    this.listPacer = new ProgressPacer(
      timers,
      () =>
        batch(() => {
          this.s.lists.markDirty();
          this.binding.lists?.();
        }),
      LIST_PERIOD_MS,
    );
  }

  /** Bumped each time a new run drops the decoded data of the one before. */
  get dataGen(): number {
    return this.dataGenCounter;
  }

  bind(b: Binding): void {
    this.binding = b;
    b.state?.(this.s.capture.lastState, null);
    if (this.s.capture.lastSample > 0) b.progress?.(this.s.capture.lastSample);
  }

  /** Decoded items or hex bytes arrived. */
  dataArrived(): void {
    this.binding.progress?.(this.s.capture.lastSample);
  }

  /** A page of a paged list arrived. */
  listPage(): void {
    this.binding.lists?.();
  }

  dispose(): void {
    this.pacer.dispose();
    this.listPacer.dispose();
  }

  lost(): void {
    // Kept from the first break on, until the server says whether it still holds the workspace.
    const id = this.s.capture.wsId;
    if (this.held === null && id !== null) {
      const file = this.s.files.fileState();
      const generator = this.s.generation.pattern().generator;
      this.held = {
        workspaceId: id,
        samples: this.s.capture.lastSample,
        unsaved: file.dirty,
        path: file.path,
        logLines: this.s.log.captureLog().length,
        decoders: this.s.decoders.decoders().length,
        pattern: generator ? generator.name || generator.file_name : null,
        builders: this.s.generation.generation().builders.length,
      };
    }
    this.s.decoders.forgetVacRequests();
    this.s.edges.forget();
    this.s.items.lost();
    this.setState("offline", null);
  }

  private setState(state: string, detail: string | null): void {
    if (state === "configuring" && this.s.capture.lastState !== "configuring") this.clearDecodedData();
    this.s.capture.setPhase(state, detail);
    this.binding.state?.(state, detail);
  }

  private clearDecodedData(): void {
    this.dataGenCounter++;
    this.s.items.clear();
    this.s.hex.clear();
    this.s.decoders.resetProgress();
    this.s.edges.forget();
    this.s.lists.clear(this.dataGenCounter);
  }

  private progress(): void {
    this.pacer.given();
    this.tell();
  }

  private tell(): void {
    this.toldSample = this.s.capture.lastSample;
    this.binding.progress?.(this.s.capture.lastSample);
  }

  /** Applies one decoded message: each store takes what is its own. */
  handle(m: ServerMsg): void {
    const s = this.s;
    const gone = this.heldGone(m);
    if (m.type === "generation" && m.data_gen !== s.generation.generation().data_gen) s.edges.forget();
    s.capture.apply(m);
    s.log.apply(m);
    s.annotations.apply(m);
    s.overlay.apply(m);
    s.files.apply(m);
    s.device.apply(m);
    s.generation.apply(m);
    const ids = s.decoders.apply(m);
    switch (m.type) {
      case "hello":
        helloArrived();
        this.setState(m.state, null);
        this.progress();
        if (gone) this.owner.onWorkspaceGone?.(gone);
        else if (this.owner.attachTo !== null && s.capture.wsId !== this.owner.attachTo) this.owner.onAttachLost?.();
        break;
      case "state":
        s.edges.forget();
        this.setState(m.state, m.detail ?? null);
        this.progress();
        break;
      case "progress":
        s.edges.forget();
        // Fewer samples than told: a new run's data replaces the last one's, which the page shows at once.
        if (s.capture.lastSample < this.toldSample) this.progress();
        else this.pacer.soon();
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
        this.binding.pretrigProgress?.(m.ms_left, m.ms_total);
        break;
      case "capture_refused":
        this.binding.refused?.(m.reason, m.subject);
        break;
      case "workspace_closed":
        if (gone || m.workspace_id === s.capture.wsId || m.workspace_id === this.owner.attachTo) {
          this.link.closed = true;
          this.setState("offline", null);
          if (gone) this.owner.onWorkspaceGone?.(gone);
          else this.owner.onAttachLost?.();
        }
        break;
      case "busy":
        s.files.onIoError?.("busy", m.reason);
        break;
      case "ui_state":
        this.owner.onUiState?.(m.state);
        break;
      case "generation":
        this.binding.generation?.();
        break;
      case "vacs":
        this.progress();
        break;
      case "decoders":
        this.decodersChanged(ids!);
        break;
      case "decode_progress":
        s.hex.markStale(m.instance_id);
        if (!this.owner.viewOnly) s.items.want(m.instance_id, m.items);
        s.lists.holdFills(!m.done);
        if (m.done) {
          this.listPacer.given();
          s.lists.markDirty();
          this.progress();
        } else {
          this.listPacer.soon();
          this.pacer.soon();
        }
        break;
    }
  }

  /** After a break, the first word on the workspace: another one (or none) means the held one is gone. */
  private heldGone(m: ServerMsg): HeldWorkspace | null {
    const held = this.held;
    if (!held || (m.type !== "hello" && m.type !== "workspace_closed")) return null;
    this.held = null;
    if (m.type === "hello" && m.workspace_id === held.workspaceId) return null;
    if (m.type === "workspace_closed" && m.workspace_id !== held.workspaceId) return null;
    return held;
  }

  private decodersChanged(ids: Set<number>): void {
    const s = this.s;
    s.lists.holdFills(false);
    s.items.keepOnly(ids);
    s.hex.keepOnly(ids);
    s.lists.markDirty();
    if (!this.owner.viewOnly) s.items.wantMissing(ids);
    this.progress();
  }
}

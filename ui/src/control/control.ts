// The page window's control connection: its socket, the server-wide requests and their answers;
// the mirrored state is ControlState's.
import { createSignal } from "solid-js";
import { PAGE_BUILD, NO_ANSWER } from "../link/target";
import { RequestFamily, realSockets, realTimers, type SocketFactory, type Timers } from "../link/requests";
import { ControlLink } from "../link/controlLink";
import type { ControlMsg, ScriptOp } from "../protocol/controlMessages";
import { errorText } from "../protocol/check";
import { consoleLog } from "../settings/history";
import { ControlState, num, str } from "./controlState";

export * from "../protocol/controlTypes";
import { defaultCapabilities, type Capabilities, type ReportText, type WorkspaceEntry } from "../protocol/controlTypes";

export class ControlConnection extends ControlState {
  private readonly capsCounterSig = createSignal(0);
  readonly capsCounter = this.capsCounterSig[0];
  private readonly link: ControlLink;
  private caps = new Map<string, Capabilities>();
  private ids = { file: 1, report: 1, script: 1, list: 1, caps: 1 };
  readonly workspaceLists: RequestFamily<WorkspaceEntry[]>;
  readonly capsRequests: RequestFamily<Capabilities>;
  readonly scriptOps: RequestFamily<{ error: string; affected: unknown[]; skipped_modified: unknown[]; failed: unknown[] }>;
  readonly reports: RequestFamily<string>;
  readonly reportTexts: RequestFamily<ReportText>;
  readonly scriptDetailsRequests: RequestFamily<{ details: unknown; error: string }>;
  readonly scriptUsageRequests: RequestFamily<unknown[]>;
  readonly fileProbes: RequestFamily<Record<string, unknown>>;
  private closeWaiters: (() => void)[] = [];
  private readonly openListeners = new Set<() => void>();

  constructor(
    readonly url: string,
    sockets: SocketFactory = realSockets,
    private readonly timers: Timers = realTimers,
  ) {
    super();
    this.link = new ControlLink(
      url,
      {
        opened: () => {
          for (const l of [...this.openListeners]) l();
        },
        message: (m) => this.handle(m),
        lost: () => {
          for (const w of this.closeWaiters.splice(0)) w();
        },
      },
      sockets,
      timers,
    );
    this.workspaceLists = new RequestFamily(timers, () => this.ids.list++);
    this.capsRequests = new RequestFamily(timers, () => this.ids.caps++);
    this.scriptOps = new RequestFamily(timers, () => this.ids.script++);
    this.reports = new RequestFamily(timers, () => this.ids.report++);
    // Fetching and sending a report share one id counter, so one answer can never settle the other.
    this.reportTexts = new RequestFamily(timers, () => this.ids.report++);
    this.fileProbes = new RequestFamily(timers, () => this.ids.file++);
    // Script operations, details and usage draw their ids from one counter.
    this.scriptDetailsRequests = new RequestFamily(timers, () => this.ids.script++);
    this.scriptUsageRequests = new RequestFamily(timers, () => this.ids.script++);
  }

  connect(): void {
    this.link.connect();
  }

  get isOpen(): boolean {
    return this.link.open;
  }

  /** The server refused the connection: the page did not present its connection secret. */
  refused(): boolean {
    return this.link.refused();
  }

  /** Sent now, or as soon as the link opens. */
  sendControl(msg: ControlMsg): void {
    this.link.send(msg);
  }

  handle(msg: Record<string, unknown>): void {
    if (this.applyState(msg)) return;
    const id = typeof msg.id === "number" ? msg.id : -1;
    switch (msg.type) {
      case "workspaces":
        this.workspaceLists.settle(id, Array.isArray(msg.workspaces) ? (msg.workspaces as WorkspaceEntry[]) : []);
        break;
      case "capabilities": {
        const rec = msg.error ? defaultCapabilities() : this.capsRecord(msg);
        if (this.capsRequests.settle(id, rec) && typeof msg.device === "string") {
          this.caps.set(msg.device, rec);
          this.capsCounterSig[1]((n) => n + 1);
        }
        break;
      }
      case "script_op_result":
        this.scriptOps.settle(id, {
          error: str(msg.error),
          affected: Array.isArray(msg.affected) ? msg.affected : [],
          skipped_modified: Array.isArray(msg.skipped_modified) ? msg.skipped_modified : [],
          failed: Array.isArray(msg.failed) ? msg.failed : [],
        });
        break;
      case "script_details":
        this.scriptDetailsRequests.settle(id, { details: msg.details ?? null, error: str(msg.error) });
        break;
      case "script_usage":
        this.scriptUsageRequests.settle(id, Array.isArray(msg.usage) ? msg.usage : []);
        break;
      case "report_text":
        this.reportTexts.settle(id, { text: str(msg.text) });
        break;
      case "report_sent":
        this.reports.settle(id, str(msg.error));
        break;
      case "file_info":
        this.fileProbes.settle(id, msg);
        break;
      case "error": {
        // Any waiting request this error answers settles now instead of at its time-out.
        const text = errorText(msg);
        const families = [
          this.scriptOps,
          this.scriptDetailsRequests,
          this.scriptUsageRequests,
          this.workspaceLists,
          this.capsRequests,
          this.reports,
          this.reportTexts,
          this.fileProbes,
        ] as RequestFamily<unknown>[];
        for (const f of families) if (f.fail(id, text)) break;
        break;
      }
      default:
        break;
    }
  }

  private capsRecord(msg: Record<string, unknown>): Capabilities {
    const rec: Capabilities = { ...msg };
    for (const k of ["type", "id", "device", "error"]) delete rec[k];
    if (rec.signal_generator === undefined) rec.signal_generator = false;
    if (rec.differential_pairs === undefined) rec.differential_pairs = [];
    if (rec.channel_io === undefined) rec.channel_io = null;
    return rec;
  }

  listWorkspaces(timeoutMs = 2500): Promise<WorkspaceEntry[]> {
    return this.workspaceLists.request(
      (id) => this.sendControl({ type: "workspace_list", id }),
      timeoutMs,
      () => [],
      () => [],
    );
  }

  cachedCapabilities(device: string): Capabilities {
    return this.caps.get(device) ?? defaultCapabilities();
  }

  async deviceCapabilities(device: string): Promise<Capabilities> {
    const cached = this.caps.get(device);
    if (cached) return cached;
    const rec = await this.capsRequests.request(
      (id) => this.sendControl({ type: "device_capabilities", id, device }),
      5000,
      () => defaultCapabilities(),
      () => defaultCapabilities(),
    );
    // A time-out or an error reply leaves nothing cached; an answer (even one with an error) is kept.
    return rec;
  }

  /**
   * A device's capabilities for a tab: asked now and, while no answer has come (the server was
   * unreachable), again each time the link opens. The returned function stops it (the tab closed).
   */
  watchCapabilities(device: string, adopt: (c: Capabilities) => void): () => void {
    let stopped = false;
    const stop = () => {
      stopped = true;
      this.openListeners.delete(ask);
    };
    const ask = () =>
      void this.deviceCapabilities(device).then((c) => {
        if (stopped) return;
        // An earlier ask that timed out after a later one was answered must not undo it.
        adopt(this.caps.get(device) ?? c);
        if (this.caps.has(device)) this.openListeners.delete(ask);
      });
    this.openListeners.add(ask);
    ask();
    return stop;
  }

  /** The report's text, or why there is none: a refusal or no answer must never pass for the report. */
  fetchReport(): Promise<ReportText> {
    return this.reportTexts.request(
      (id) => this.sendControl({ type: "fetch_report", id, client: clientDiagnostics() }),
      30000,
      () => ({ error: NO_ANSWER }),
      (error) => ({ error }),
    );
  }

  probeFile(path: string): Promise<Record<string, unknown>> {
    const fallback = (error: string) => ({ device: "", deviceName: "", channels: 0, sampleRate: 0, requestedSamples: 0, error });
    return this.fileProbes
      .request(
        (id) => this.sendControl({ type: "probe_file", id, path }),
        5000,
        () => fallback(NO_ANSWER),
        fallback,
      )
      .then((m) =>
        "type" in m
          ? {
              device: str(m.device),
              deviceName: str(m.device_name),
              channels: Array.isArray(m.channels) ? m.channels.length : num(m.channels),
              sampleRate: num(m.sample_rate),
              requestedSamples: num(m.requested_samples),
              error: str(m.error),
            }
          : m,
      );
  }

  sendReport(text: string): Promise<string> {
    return this.reports.request(
      (id) => this.sendControl({ type: "send_report", id, text }),
      30000,
      () => NO_ANSWER,
      (t) => t,
    );
  }

  /** One of the script operations (install, delete, rename, ...), answered by `script_op_result`. */
  scriptOperation(msg: ScriptOp) {
    const empty = (error: string) => ({ error, affected: [], skipped_modified: [], failed: [] });
    return this.scriptOps.request(
      (id) => this.sendControl({ ...msg, id } as ControlMsg),
      30000,
      () => empty(NO_ANSWER),
      empty,
    );
  }

  scriptDetails(fileName: string | null, url: string | null) {
    return this.scriptDetailsRequests.request(
      (id) => this.sendControl({ type: "script_details", file_name: fileName, url, id }),
      30000,
      () => ({ details: null, error: NO_ANSWER }),
      (error) => ({ details: null, error }),
    );
  }

  scriptUsage(): Promise<unknown[]> {
    return this.scriptUsageRequests.request(
      (id) => this.sendControl({ type: "script_usage", id }),
      30000,
      () => [],
      () => [],
    );
  }

  askOnlineScripts(refresh = false): void {
    this.sendControl({ type: "online_scripts", id: this.ids.script++, refresh });
  }

  setAutosave(enabled: boolean, interval_s: number, max_mb: number): void {
    this.sendControl({ type: "set_autosave", enabled, interval_s, max_mb });
  }

  discardAutosaves(): void {
    this.sendControl({ type: "discard_autosaves" });
  }

  /** Grants the access; the request leaves the queue only when the server reports no error and no failure. */
  async allowFileAccess(fileName: string): Promise<string | null> {
    const r = await this.scriptOperation({ type: "set_script_file_access", file_name: fileName, enabled: true });
    const failed = Array.isArray(r.failed) ? r.failed.map(String) : [];
    if (r.error || failed.length) return r.error || failed.join("\n");
    this.fileAccessQueueSig[1]((q) => q.filter((x) => x.fileName !== fileName));
    return null;
  }

  acknowledgeCrashes(): void {
    this.sendControl({ type: "acknowledge_crashes" });
  }

  syncScripts(): void {
    this.sendControl({ type: "sync_scripts" });
  }

  closeServerWorkspace(workspaceId: number): void {
    this.sendControl({ type: "close_workspace", workspace_id: workspaceId });
  }

  shutdownServer(timeoutMs = 2000): Promise<void> {
    const open = this.isOpen;
    this.sendControl({ type: "shutdown" });
    if (!open) return Promise.resolve();
    return new Promise((resolve) => {
      const timer = this.timers.setTimeout(resolve, timeoutMs);
      this.closeWaiters.push(() => {
        this.timers.clearTimeout(timer);
        resolve();
      });
    });
  }
}

export function clientDiagnostics() {
  return {
    version: PAGE_BUILD.version,
    commit: PAGE_BUILD.commit,
    date: PAGE_BUILD.date,
    user_agent: typeof navigator !== "undefined" ? navigator.userAgent : "",
    log: consoleLog(),
  };
}

// The page window's control connection: its socket, the server-wide requests and their answers;
// the mirrored state is ControlState's.
import { createSignal } from "solid-js";
import { PAGE_BUILD, NO_ANSWER, CONNECTION_LOST } from "../link/target";
import { realSockets, realTimers, type SocketFactory, type Timers } from "../link/requests";
import { ControlLink } from "../link/controlLink";
import { PendingTable, type Answer } from "../link/pending";
import type { ControlMsg, ControlReply, ScriptOp } from "../protocol/controlMessages";
import { ANSWERS, type AskedTag, type ControlAnswer, type ControlAnswers } from "../protocol/controlAnswers";
import type { CapabilitiesMsg, ScriptDetailInfo, ScriptUsageEntry } from "../protocol/wire.gen";
import { envelopeOf, errorText } from "../protocol/check";
import { consoleLog } from "../settings/history";
import { ControlState } from "./controlState";

export * from "../protocol/controlTypes";
import { defaultCapabilities, type Capabilities, type FileProbe, type ReportText, type WorkspaceEntry } from "../protocol/controlTypes";

/** Why a request has no answer: the server's error, its silence, or the link dropped after it was sent. */
function failure(a: { kind: "error"; text: string } | { kind: "timeout" } | { kind: "lost" } | { kind: "frame" }): string {
  return a.kind === "error" ? a.text : a.kind === "lost" ? CONNECTION_LOST : NO_ANSWER;
}

export class ControlConnection extends ControlState {
  private readonly capsCounterSig = createSignal(0);
  readonly capsCounter = this.capsCounterSig[0];
  private readonly link: ControlLink;
  private caps = new Map<string, Capabilities>();
  /** Every request waits here under an id of the one counter, never used twice. */
  private readonly pending: PendingTable<ControlAnswer, AskedTag>;
  private nextId = 1;
  /** Waiting requests written on the socket now open: lost with it, since only it can carry their answers. */
  private readonly written = new Set<number>();
  private closeWaiters: (() => void)[] = [];
  private readonly openListeners = new Set<() => void>();

  constructor(
    readonly url: string,
    sockets: SocketFactory = realSockets,
    private readonly timers: Timers = realTimers,
  ) {
    super();
    this.pending = new PendingTable(timers);
    this.link = new ControlLink(
      url,
      {
        opened: () => {
          for (const l of [...this.openListeners]) l();
        },
        message: (m) => this.handle(m),
        lost: () => {
          const ids = [...this.written];
          this.written.clear();
          for (const id of ids) this.pending.settle(id, { kind: "lost" });
          for (const w of this.closeWaiters.splice(0)) w();
        },
      },
      sockets,
      timers,
    );
  }

  connect(): void {
    this.link.connect();
  }

  get isOpen(): boolean {
    return this.link.open;
  }

  /** Requests waiting for their answer. */
  get waiting(): number {
    return this.pending.size;
  }

  /** The server refused the connection: the page did not present its connection secret. */
  refused(): boolean {
    return this.link.refused();
  }

  /** Sent now, or as soon as the link opens. */
  sendControl(msg: ControlMsg): void {
    this.link.send(msg);
  }

  /**
   * Sends a request under a new id and waits at most `timeoutMs` for its answer; `read` turns
   * whatever settles it into the caller's value, at once, before the next message is handled.
   */
  private ask<K extends AskedTag, T>(msg: ControlMsg & { type: K }, timeoutMs: number, read: (a: Answer<ControlAnswers[K]>) => T): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve) => {
      this.pending.add(id, msg.type, timeoutMs, (a) => {
        this.written.delete(id);
        resolve(read(a as Answer<ControlAnswers[K]>));
      });
      this.link.send({ ...msg, id }, () => {
        if (this.pending.expects(id) !== null) this.written.add(id);
      });
    });
  }

  handle(msg: ControlReply): void {
    if (this.applyState(msg)) return;
    const id = envelopeOf(msg).id ?? -1;
    const kind = this.pending.expects(id);
    if (kind === null) return;
    // An error reply with its id settles the request now instead of at its time-out.
    if (msg.type === "error") this.pending.settle(id, { kind: "error", text: errorText(msg) });
    else if (msg.type === ANSWERS[kind].tag) {
      if (ANSWERS[kind].check(msg)) this.pending.settle(id, { kind: "message", msg });
      else {
        console.warn(`the server's ${msg.type} answer does not read:`, JSON.stringify(msg).slice(0, 200));
        this.pending.settle(id, { kind: "error", text: `bad_answer: the server's ${msg.type} answer could not be read` });
      }
    }
  }

  private capsRecord(msg: CapabilitiesMsg): Capabilities {
    const { type: _, id: __, device: ___, error: ____, ...caps } = msg;
    return caps;
  }

  listWorkspaces(timeoutMs = 2500): Promise<WorkspaceEntry[]> {
    return this.ask({ type: "workspace_list" }, timeoutMs, (a) => (a.kind === "message" ? a.msg.workspaces : []));
  }

  cachedCapabilities(device: string): Capabilities {
    return this.caps.get(device) ?? defaultCapabilities();
  }

  async deviceCapabilities(device: string): Promise<Capabilities> {
    const cached = this.caps.get(device);
    if (cached) return cached;
    // A time-out or an error reply leaves nothing cached; an answer (even one with an error) is kept.
    return this.ask({ type: "device_capabilities", device }, 5000, (a) => {
      if (a.kind !== "message") return defaultCapabilities();
      const rec = a.msg.error ? defaultCapabilities() : this.capsRecord(a.msg);
      this.caps.set(a.msg.device, rec);
      this.capsCounterSig[1]((n) => n + 1);
      return rec;
    });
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
    return this.ask({ type: "fetch_report", client: clientDiagnostics() }, 30000, (a) => (a.kind === "message" ? { text: a.msg.text } : { error: failure(a) }));
  }

  /** What a workspace file holds, or why that is not known (`error`). */
  probeFile(path: string): Promise<FileProbe> {
    return this.ask({ type: "probe_file", path }, 5000, (a) => {
      if (a.kind !== "message") return { device: "", device_name: "", channels: 0, sample_rate: 0, requested_samples: 0, error: failure(a) };
      const { type: _, id: __, ...probe } = a.msg;
      return { ...probe, error: probe.error ?? "" };
    });
  }

  /** "" once sent; else why not. */
  sendReport(text: string): Promise<string> {
    return this.ask({ type: "send_report", text }, 30000, (a) => (a.kind === "message" ? (a.msg.error ?? "") : failure(a)));
  }

  /** One of the script operations (install, delete, rename, ...), answered by `script_op_result`. */
  scriptOperation(msg: ScriptOp): Promise<{ error: string; affected: string[]; skipped_modified: string[]; failed: string[] }> {
    return this.ask(msg, 30000, (a) =>
      a.kind === "message"
        ? { error: a.msg.error ?? "", affected: a.msg.affected, skipped_modified: a.msg.skipped_modified, failed: a.msg.failed }
        : { error: failure(a), affected: [], skipped_modified: [], failed: [] },
    );
  }

  scriptDetails(fileName: string | null, url: string | null): Promise<{ details: ScriptDetailInfo | null; error: string }> {
    return this.ask({ type: "script_details", file_name: fileName, url }, 30000, (a) =>
      a.kind === "message" ? { details: a.msg.details ?? null, error: a.msg.error ?? "" } : { details: null, error: failure(a) },
    );
  }

  scriptUsage(): Promise<ScriptUsageEntry[]> {
    return this.ask({ type: "script_usage" }, 30000, (a) => (a.kind === "message" ? a.msg.usage : []));
  }

  askOnlineScripts(refresh = false): void {
    // Answered by the `online_scripts` state every page window applies, so nothing waits for it.
    this.sendControl({ type: "online_scripts", id: this.nextId++, refresh });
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
    if (r.error || r.failed.length) return r.error || r.failed.join("\n");
    this.fileAccessQueueSig[1]((q) => q.filter((x) => x.file_name !== fileName));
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

// The page window's control connection: server-wide requests, events and mirrored state.
import { createSignal } from "solid-js";
import { PAGE_BUILD, PROTOCOL_VERSION, NO_ANSWER } from "./target";
import { RequestFamily, errorText, realSockets, realTimers, type SocketFactory, type SocketLike, type Timers } from "./requests";
import { consoleLog } from "../settings/history";

export * from "./controlTypes";
import { defaultCapabilities, probeSummary, type AutosaveState, type Capabilities, type FileAccessRequest, type HwDevice, type Identity, type ProxyState, type ReportText, type WorkspaceEntry } from "./controlTypes";

const str = (v: unknown) => (typeof v === "string" ? v : "");
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

const signature = (d: HwDevice) => JSON.stringify([d.serial, d.description, d.model ?? null, !!d.booting, probeSummary(d)]);

function timeOfDay(): string {
  const d = new Date();
  const p = (n: number) => String(n).padStart(2, "0");
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

export class ControlConnection {
  private readonly identitySig = createSignal<Identity>({ version: "", commit: "", date: "", protocol: 0, script_api: 0, sdk: "" });
  readonly identity = this.identitySig[0];
  private readonly mismatchSig = createSignal<number | null>(null);
  readonly mismatch = this.mismatchSig[0];
  private readonly hwDevicesSig = createSignal<HwDevice[]>([]);
  readonly hwDevices = this.hwDevicesSig[0];
  private readonly monitorActiveSig = createSignal(true);
  readonly monitorActive = this.monitorActiveSig[0];
  private readonly hwLogSig = createSignal<string[]>([]);
  readonly hwLog = this.hwLogSig[0];
  private readonly scriptsSig = createSignal<unknown[]>([]);
  readonly scripts = this.scriptsSig[0];
  private readonly libraryDirSig = createSignal("");
  readonly libraryDir = this.libraryDirSig[0];
  private readonly libraryPinnedSig = createSignal(false);
  readonly libraryPinned = this.libraryPinnedSig[0];
  private readonly vscodePathSig = createSignal("");
  readonly vscodePath = this.vscodePathSig[0];
  private readonly scriptSyncSig = createSignal({ status: "idle", downloaded: 0, updated: 0, skipped: 0, failed: 0, error: "" });
  readonly scriptSync = this.scriptSyncSig[0];
  private readonly onlineScriptsSig = createSignal<unknown[]>([]);
  readonly onlineScripts = this.onlineScriptsSig[0];
  private readonly onlineErrorSig = createSignal("");
  readonly onlineError = this.onlineErrorSig[0];
  private readonly autosaveSig = createSignal<AutosaveState>({ enabled: false, interval_s: 300, max_mb: 512, dir: "", recovered: [] });
  readonly autosave = this.autosaveSig[0];
  private readonly proxySig = createSignal<ProxyState>({
    mode: "system",
    host: "",
    port: 0,
    user: "",
    hasPassword: false,
    effective: "",
    note: "",
  });
  readonly proxy = this.proxySig[0];
  private readonly crashSig = createSignal<{ crashes: unknown[]; logDir: string }>({ crashes: [], logDir: "" });
  readonly crash = this.crashSig[0];
  private readonly capsCounterSig = createSignal(0);
  readonly capsCounter = this.capsCounterSig[0];
  /** Scripts asking for direct file access, in arrival order; names declined since the page loaded. */
  private readonly fileAccessQueueSig = createSignal<FileAccessRequest[]>([]);
  readonly fileAccessQueue = this.fileAccessQueueSig[0];
  private readonly declinedAccess = new Set<string>();

  private ws: SocketLike | null = null;
  private queue: string[] = [];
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

  constructor(
    readonly url: string,
    private readonly sockets: SocketFactory = realSockets,
    private readonly timers: Timers = realTimers,
  ) {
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
    const ws = this.sockets(this.url);
    this.ws = ws;
    ws.onopen = () => {
      const q = this.queue;
      this.queue = [];
      for (const t of q) ws.send(t);
    };
    ws.onmessage = (e) => {
      if (typeof e.data !== "string") return;
      let msg: Record<string, unknown>;
      try {
        msg = JSON.parse(e.data);
      } catch {
        return;
      }
      if (msg && typeof msg === "object") this.handle(msg);
    };
    ws.onerror = () => ws.close();
    ws.onclose = () => {
      if (this.ws === ws) this.ws = null;
      for (const w of this.closeWaiters.splice(0)) w();
      this.timers.setTimeout(() => this.connect(), 2000);
    };
  }

  get isOpen(): boolean {
    return this.ws?.readyState === 1;
  }

  sendControl(msg: Record<string, unknown>): void {
    const text = JSON.stringify(msg);
    if (this.ws && this.ws.readyState === 1) this.ws.send(text);
    else this.queue.push(text);
  }

  handle(msg: Record<string, unknown>): void {
    const id = typeof msg.id === "number" ? msg.id : -1;
    switch (msg.type) {
      case "server_info": {
        const next: Identity = {
          version: str(msg.version),
          commit: str(msg.commit),
          date: str(msg.date),
          protocol: num(msg.protocol),
          script_api: num(msg.script_api),
          sdk: str(msg.sdk),
        };
        this.mismatchSig[1](next.protocol !== PROTOCOL_VERSION ? next.protocol : null);
        const cur = this.identity();
        if (JSON.stringify(cur) !== JSON.stringify(next)) this.identitySig[1](next);
        break;
      }
      case "hw_devices":
        this.takeDevices(msg);
        break;
      case "scripts":
        this.libraryDirSig[1](str(msg.library_dir));
        this.libraryPinnedSig[1](msg.library_dir_pinned === true);
        this.vscodePathSig[1](str(msg.vscode_path));
        if (Array.isArray(msg.scripts) && JSON.stringify(msg.scripts) !== JSON.stringify(this.scripts()))
          this.scriptsSig[1](msg.scripts);
        this.fileAccessQueueSig[1]((q) => q.filter((r) => !this.hasFileAccess(r.fileName)));
        break;
      case "script_file_access_request": {
        const fileName = str(msg.file_name);
        const q = this.fileAccessQueue();
        if (!fileName || this.declinedAccess.has(fileName) || this.hasFileAccess(fileName) || q.some((r) => r.fileName === fileName)) break;
        this.fileAccessQueueSig[1]([...q, { fileName, path: str(msg.path) }]);
        break;
      }
      case "script_sync":
        this.scriptSyncSig[1]({
          status: str(msg.status) || "idle",
          downloaded: num(msg.downloaded),
          updated: num(msg.updated),
          skipped: num(msg.skipped),
          failed: num(msg.failed),
          error: str(msg.error),
        });
        break;
      case "online_scripts":
        this.onlineErrorSig[1](str(msg.error));
        if (!msg.error && Array.isArray(msg.scripts)) this.onlineScriptsSig[1](msg.scripts);
        break;
      case "autosave_state":
        this.autosaveSig[1]({
          enabled: msg.enabled === true,
          interval_s: num(msg.interval_s),
          max_mb: num(msg.max_mb),
          dir: str(msg.dir),
          recovered: Array.isArray(msg.recovered) ? msg.recovered : [],
        });
        break;
      case "proxy_state":
        this.proxySig[1]({
          mode: str(msg.mode),
          host: str(msg.host),
          port: num(msg.port),
          user: str(msg.user),
          hasPassword: msg.has_password === true,
          effective: str(msg.effective),
          note: str(msg.note),
        });
        break;
      case "crash_state":
        this.crashSig[1]({ crashes: Array.isArray(msg.crashes) ? msg.crashes : [], logDir: str(msg.log_dir) });
        break;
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
        for (const f of families)
          if (f.fail(id, text)) break;
        break;
      }
      default:
        break;
    }
  }

  private takeDevices(msg: Record<string, unknown>): void {
    this.monitorActiveSig[1](msg.monitor_active !== false);
    const next = (Array.isArray(msg.devices) ? msg.devices : []) as HwDevice[];
    const prev = this.hwDevices();
    const lines: string[] = [];
    const t = timeOfDay();
    const bySerial = new Map(prev.map((d) => [d.serial, d]));
    const nextSerials = new Set(next.map((d) => d.serial));
    for (const d of next) {
      const old = bySerial.get(d.serial);
      if (!old) lines.push(`[${t}] [hw] Device attached: ${d.description} sn=${d.serial}`);
      else if (probeSummary(old) !== probeSummary(d)) lines.push(`[${t}] [hw] Probes on sn=${d.serial}: ${probeSummary(d)}`);
    }
    for (const d of prev) if (!nextSerials.has(d.serial)) lines.push(`[${t}] [hw] Device detached: ${d.description} sn=${d.serial}`);
    if (lines.length) this.hwLogSig[1]((l) => [...l, ...lines]);
    if (prev.length !== next.length || prev.some((d, i) => signature(d) !== signature(next[i]))) this.hwDevicesSig[1](next);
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
      .request((id) => this.sendControl({ type: "probe_file", id, path }), 5000, () => fallback(NO_ANSWER), fallback)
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
    return this.reports.request((id) => this.sendControl({ type: "send_report", id, text }), 30000, () => NO_ANSWER, (t) => t);
  }

  /** One of the script operations (install, delete, rename, ...), answered by `script_op_result`. */
  scriptOperation(msg: Record<string, unknown>) {
    const empty = (error: string) => ({ error, affected: [], skipped_modified: [], failed: [] });
    return this.scriptOps.request((id) => this.sendControl({ ...msg, id }), 30000, () => empty(NO_ANSWER), empty);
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
    return this.scriptUsageRequests.request((id) => this.sendControl({ type: "script_usage", id }), 30000, () => [], () => []);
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

  private hasFileAccess(fileName: string): boolean {
    return this.scripts().some((e) => !!e && typeof e === "object" && (e as Record<string, unknown>).file_name === fileName && (e as Record<string, unknown>).file_access === true);
  }

  /** "Don't allow": the request leaves the queue and the script asks no more until the page reloads. */
  declineFileAccess(fileName: string): void {
    this.declinedAccess.add(fileName);
    this.fileAccessQueueSig[1]((q) => q.filter((r) => r.fileName !== fileName));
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

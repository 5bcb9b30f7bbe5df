// What the server mirrors to every page window: its identity, the devices, the script library,
// autosave, proxy and crash state, and the scripts' file-access questions.
import { createSignal } from "solid-js";
import { PROTOCOL_VERSION } from "../link/target";
import { probeSummary, type AutosaveState, type FileAccessRequest, type HwDevice, type Identity, type ProxyState } from "../protocol/controlTypes";

export const str = (v: unknown) => (typeof v === "string" ? v : "");
export const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

const signature = (d: HwDevice) => JSON.stringify([d.serial, d.description, d.model ?? null, !!d.booting, probeSummary(d)]);

function timeOfDay(): string {
  const d = new Date();
  const p = (n: number) => String(n).padStart(2, "0");
  return `${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

export class ControlState {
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
  private readonly crashSig = createSignal<{ crashes: unknown[]; logDir: string; canSend: boolean }>({ crashes: [], logDir: "", canSend: false });
  readonly crash = this.crashSig[0];
  /** Scripts asking for direct file access, in arrival order; names declined since the page loaded. */
  protected readonly fileAccessQueueSig = createSignal<FileAccessRequest[]>([]);
  readonly fileAccessQueue = this.fileAccessQueueSig[0];
  private readonly declinedAccess = new Set<string>();

  /** Applies a message of mirrored state; false when `msg` is none. */
  protected applyState(msg: Record<string, unknown>): boolean {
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
        if (Array.isArray(msg.scripts) && JSON.stringify(msg.scripts) !== JSON.stringify(this.scripts())) this.scriptsSig[1](msg.scripts);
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
        this.crashSig[1]({ crashes: Array.isArray(msg.crashes) ? msg.crashes : [], logDir: str(msg.log_dir), canSend: msg.can_send_report === true });
        break;
      default:
        return false;
    }
    return true;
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

  private hasFileAccess(fileName: string): boolean {
    return this.scripts().some(
      (e) => !!e && typeof e === "object" && (e as Record<string, unknown>).file_name === fileName && (e as Record<string, unknown>).file_access === true,
    );
  }

  /** "Don't allow": the request leaves the queue and the script asks no more until the page reloads. */
  declineFileAccess(fileName: string): void {
    this.declinedAccess.add(fileName);
    this.fileAccessQueueSig[1]((q) => q.filter((r) => r.fileName !== fileName));
  }
}

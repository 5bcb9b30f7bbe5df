// What the server mirrors to every page window: its identity, the devices, the script library,
// autosave, proxy and crash state, and the scripts' file-access questions.
import { createSignal } from "solid-js";
import { PROTOCOL_VERSION } from "../link/target";
import type { Json } from "../protocol/check";
import { readPush } from "../protocol/controlPushes";
import type { HwDevicesMsg, LibraryScriptInfo, OnlineScriptEntry } from "../protocol/wire.gen";
import {
  probeSummary,
  type AutosaveState,
  type CrashState,
  type FileAccessRequest,
  type HwDevice,
  type Identity,
  type ProxyState,
  type ScriptSyncState,
} from "../protocol/controlTypes";

const signature = (d: HwDevice) => JSON.stringify([d.serial, d.description, d.model, d.booting, probeSummary(d)]);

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
  private readonly scriptsSig = createSignal<LibraryScriptInfo[]>([]);
  readonly scripts = this.scriptsSig[0];
  private readonly libraryDirSig = createSignal("");
  readonly libraryDir = this.libraryDirSig[0];
  private readonly libraryPinnedSig = createSignal(false);
  readonly libraryPinned = this.libraryPinnedSig[0];
  private readonly vscodePathSig = createSignal("");
  readonly vscodePath = this.vscodePathSig[0];
  private readonly scriptSyncSig = createSignal<ScriptSyncState>({ status: "idle", downloaded: 0, updated: 0, skipped: 0, failed: 0, error: "" });
  readonly scriptSync = this.scriptSyncSig[0];
  private readonly onlineScriptsSig = createSignal<OnlineScriptEntry[]>([]);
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
    has_password: false,
    effective: "",
    note: "",
  });
  readonly proxy = this.proxySig[0];
  private readonly crashSig = createSignal<CrashState>({ crashes: [], log_dir: "", can_send_report: false });
  readonly crash = this.crashSig[0];
  /** Scripts asking for direct file access, in arrival order; names declined since the page loaded. */
  protected readonly fileAccessQueueSig = createSignal<FileAccessRequest[]>([]);
  readonly fileAccessQueue = this.fileAccessQueueSig[0];
  private readonly declinedAccess = new Set<string>();

  /** Applies a message of mirrored state; false when `raw` is none. */
  protected applyState(raw: Json): boolean {
    const msg = readPush(raw);
    if (msg === undefined) return false;
    if (msg === null) {
      console.warn(`dropped a ${String(raw.type)} message that does not read:`, JSON.stringify(raw).slice(0, 200));
      return true;
    }
    switch (msg.type) {
      case "server_info": {
        const { type: _, ...next } = msg;
        this.mismatchSig[1](next.protocol !== PROTOCOL_VERSION ? next.protocol : null);
        const cur = this.identity();
        if (JSON.stringify(cur) !== JSON.stringify(next)) this.identitySig[1](next);
        break;
      }
      case "hw_devices":
        this.takeDevices(msg);
        break;
      case "scripts":
        this.libraryDirSig[1](msg.library_dir);
        this.libraryPinnedSig[1](msg.library_dir_pinned);
        this.vscodePathSig[1](msg.vscode_path ?? "");
        if (JSON.stringify(msg.scripts) !== JSON.stringify(this.scripts())) this.scriptsSig[1](msg.scripts);
        this.fileAccessQueueSig[1]((q) => q.filter((r) => !this.hasFileAccess(r.file_name)));
        break;
      case "script_file_access_request": {
        const { type: _, ...request } = msg;
        const q = this.fileAccessQueue();
        const name = request.file_name;
        if (!name || this.declinedAccess.has(name) || this.hasFileAccess(name) || q.some((r) => r.file_name === name)) break;
        this.fileAccessQueueSig[1]([...q, request]);
        break;
      }
      case "script_sync": {
        const { type: _, ...sync } = msg;
        this.scriptSyncSig[1]({ ...sync, error: sync.error ?? "" });
        break;
      }
      case "online_scripts":
        this.onlineErrorSig[1](msg.error ?? "");
        if (!msg.error) this.onlineScriptsSig[1](msg.scripts);
        break;
      case "autosave_state": {
        const { type: _, ...autosave } = msg;
        this.autosaveSig[1](autosave);
        break;
      }
      case "proxy_state": {
        const { type: _, ...proxy } = msg;
        this.proxySig[1]({ ...proxy, effective: proxy.effective ?? "", note: proxy.note ?? "" });
        break;
      }
      case "crash_state": {
        const { type: _, ...crash } = msg;
        this.crashSig[1](crash);
        break;
      }
    }
    return true;
  }

  private takeDevices(msg: HwDevicesMsg): void {
    this.monitorActiveSig[1](msg.monitor_active);
    const next = msg.devices;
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
    return this.scripts().some((e) => e.file_name === fileName && e.file_access);
  }

  /** "Don't allow": the request leaves the queue and the script asks no more until the page reloads. */
  declineFileAccess(fileName: string): void {
    this.declinedAccess.add(fileName);
    this.fileAccessQueueSig[1]((q) => q.filter((r) => r.file_name !== fileName));
  }
}

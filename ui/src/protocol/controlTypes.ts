// What the control connection mirrors of the server: its records, and the defaults the page assumes before the server says.
import type { CrashEntry, HwDeviceInfo, LibraryScriptInfo, ModelCapabilities, RecoverableAutosave, ServerInfoMsg } from "./wire.gen";

export type { WorkspaceEntry, LibraryScriptInfo } from "./wire.gen";
export type Identity = Omit<ServerInfoMsg, "type">;
/** A connected device; `probes` from port A, null where none is plugged. */
export type HwDevice = HwDeviceInfo;
export type AutosaveState = { enabled: boolean; interval_s: number; max_mb: number; dir: string; recovered: RecoverableAutosave[] };
/** The proxy as the server reports it; `mode` is "system" before it says. */
export type ProxyState = { mode: string; host: string; port: number; user: string; has_password: boolean; effective: string; note: string };
export type CrashState = { crashes: CrashEntry[]; log_dir: string; can_send_report: boolean };
/** The library's sync with the online list; `status` is "idle" before any. */
export type ScriptSyncState = { status: string; downloaded: number; updated: number; skipped: number; failed: number; error: string };
export type Capabilities = ModelCapabilities;
export type FileAccessRequest = { file_name: string; path: string };
export type ReportText = { text: string } | { error: string };
/** What a workspace file holds; `error` is "" when it could be read. */
export type FileProbe = { device: string; device_name: string; channels: number; sample_rate: number; requested_samples: number; error: string };

export function defaultCapabilities(): Capabilities {
  return {
    sample_rates: [],
    sample_depths: [],
    logic_levels: [],
    logic_level_groups: [],
    probes: [],
    state_clock_channels: [],
    industrial_inputs: [],
    differential_pairs: [],
    custom_threshold: null,
    channel_io: null,
    pre_trig_limit: null,
    default_state_edge: "rising",
    channel_pulls: false,
    per_channel_threshold: false,
    pattern_generator: false,
    signal_generator: false,
    can_ext_trig_in: false,
    can_ext_trig_out: false,
    trigger_engines: 1,
    trig_timing: { base_clock_hz: 250000000, delta_time_bits: 9, clk_div_bits: 16, min_clock_hz: 2000, max_steps: 128 },
  };
}

export function probeSummary(d: HwDevice): string {
  const parts: string[] = [];
  d.probes.forEach((model, i) => {
    if (model) parts.push(`${String.fromCharCode(65 + i)}: ${model}`);
  });
  return parts.length ? parts.join(", ") : "none";
}

// What the control connection mirrors of the server: its records, and the defaults the page assumes before the server says.
export type Identity = { version: string; commit: string; date: string; protocol: number; script_api: number; sdk: string };
/** A connected device; `probes` from port A, null where none is plugged. */
export type HwDevice = { serial: string; description: string; model: string; booting: boolean; probes: (string | null)[] };
export type AutosaveState = { enabled: boolean; interval_s: number; max_mb: number; dir: string; recovered: unknown[] };
export type ProxyState = {
  mode: string;
  host: string;
  port: number;
  user: string;
  has_password: boolean;
  effective: string;
  note: string;
};
export type CrashState = { crashes: unknown[]; log_dir: string; can_send_report: boolean };
export type ScriptSyncState = { status: string; downloaded: number; updated: number; skipped: number; failed: number; error: string };
export type IndustrialInputInfo = { channel: number; bus: string; termination: boolean };
export type DifferentialPair = { first: number; second: number };
/** A model's capabilities; the fields the page reads at once are typed, the others read where used. */
export type Capabilities = Record<string, unknown> & {
  sample_rates: number[];
  industrial_inputs: IndustrialInputInfo[];
  differential_pairs: DifferentialPair[];
  pattern_generator: boolean;
  signal_generator: boolean;
};
export type FileAccessRequest = { file_name: string; path: string };
export type WorkspaceEntry = Record<string, unknown> & { workspace_id: number };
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

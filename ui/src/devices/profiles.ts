// What the page knows of each model before the server tells it more.

export type ChannelDesc = { index: number; name: string; color: string; ch_label: string };

export type DeviceProfile = {
  deviceName: string;
  sampleRate: number;
  totalSamples: number;
  groups: number;
  perGroup: number;
  colors: readonly string[];
};

export const NINE_COLORS = ["#AA5500", "#EF0000", "#FF5500", "#E6E600", "#00D800", "#006AEA", "#D1009D", "#9E9E9E", "#DEDEDE"];
export const FOUR_COLORS = ["#006EF5", "#FFC139", "#D80000", "#00E700"];

const p = (deviceName: string, sampleRate: number, totalSamples: number, groups: number, four: boolean): DeviceProfile => ({
  deviceName,
  sampleRate,
  totalSamples,
  groups,
  perGroup: four ? 4 : 9,
  colors: four ? FOUR_COLORS : NINE_COLORS,
});

/** By demo model id. */
export const PROFILES: Record<string, DeviceProfile> = {
  plover: p("Plover (demo)", 250e6, 2e9, 1, true),
  egret: p("Egret (demo)", 250e6, 2e9, 1, false),
  "egret-x": p("Egret-X (demo)", 250e6, 2e9, 1, false),
  ospreys: p("Osprey-S (demo)", 1e9, 1e10, 2, false),
  ospreym: p("Osprey-M (demo)", 1e9, 1e10, 4, false),
  ospreyl: p("Osprey-L (demo)", 1e9, 1e10, 6, false),
  heron: p("Heron (demo)", 200e6, 8e8, 1, false),
  "heron-x": p("Heron-X (demo)", 200e6, 8e8, 1, false),
  "curlew-1": p("Curlew-1 (demo)", 25e6, 256000, 1, true),
  "curlew-2": p("Curlew-2 (demo)", 50e6, 1e6, 1, true),
  "curlew-3": p("Curlew-3 (demo)", 100e6, 2e6, 1, true),
  "curlew-4": p("Curlew-4 (demo)", 200e6, 4e6, 1, true),
};

export function channelLayout(profile: DeviceProfile): ChannelDesc[] {
  const out: ChannelDesc[] = [];
  const many = profile.groups > 1;
  for (let g = 0; g < profile.groups; g++) {
    for (let r = 0; r < profile.perGroup; r++) {
      const index = out.length;
      const d = many ? String.fromCharCode(65 + g) + (r + 1) : String(index + 1);
      out.push({
        index,
        name: "Channel " + d,
        color: profile.colors[r % profile.colors.length],
        ch_label: many ? "CH " + d : "CH" + d,
      });
    }
  }
  return out;
}

export type CaptureInfo = {
  device_name: string;
  sample_rate: number;
  requested_samples: number;
  total_samples: number;
  mode: string;
  state_clock_channel: number | null;
  state_edge: string | null;
  logic_levels: unknown[];
  channel_thresholds: unknown[];
  industrial: unknown[];
  pulls: unknown[];
  probes: unknown[];
  trigger: unknown;
  trigger_count: number;
  operation: string;
  generator_samples: number;
  generator_loop: boolean;
  channel_io: unknown[];
  differential: unknown[];
};

export class ProfileDevice {
  private readonly chans: ChannelDesc[];
  constructor(
    readonly profile: DeviceProfile,
    displayName?: string,
  ) {
    if (displayName) this.profile = { ...profile, deviceName: displayName };
    this.chans = channelLayout(this.profile);
  }
  channels(): ChannelDesc[] {
    return this.chans;
  }
  captureInfo(): CaptureInfo {
    const p = this.profile;
    return {
      device_name: p.deviceName,
      sample_rate: p.sampleRate,
      requested_samples: p.totalSamples,
      total_samples: p.totalSamples,
      mode: "timing",
      state_clock_channel: null,
      state_edge: null,
      logic_levels: [],
      channel_thresholds: [],
      industrial: [],
      pulls: [],
      probes: [],
      trigger: null,
      trigger_count: 0,
      operation: "capture",
      generator_samples: 0,
      generator_loop: false,
      channel_io: [],
      differential: [],
    };
  }
  logs(): string[] {
    const p = this.profile;
    return [`[info] Demo device "${p.deviceName}": ${this.chans.length} channels @ ${(p.sampleRate / 1e6).toFixed(0)} MS/s`];
  }
  clearLogs(): void {}
}

/** The profile for a device id: a demo id, or a hardware id mapped by the caller to its model. */
export function profileFor(modelId: string): DeviceProfile | undefined {
  return PROFILES[modelId];
}

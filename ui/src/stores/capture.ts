// The capture: workspace id, device, channels, settings and the capture's
// state and progress. Written only by its reducer; readers get accessors.
import { createSignal, type Accessor } from "solid-js";
import type { ServerMsg } from "../protocol/decodeServer";
import { blankServerMsgs, type CaptureConfigMsg } from "../protocol/wire.gen";
import type { ChannelDesc } from "../devices/profiles";

/**
 * The capture settings the server announced with `capture_config`, with its keys: the levels and
 * thresholds that are numbers, and a clock channel and edge only in state mode.
 */
export type CaptureSettings = Omit<
  CaptureConfigMsg,
  "type" | "sample_rate" | "requested_samples" | "edited_channels" | "mode" | "logic_levels" | "channel_thresholds"
> & {
  mode: "timing" | "state";
  logic_levels: number[];
  channel_thresholds: number[];
};

const finite = (list: (number | null)[]): number[] => list.filter((v): v is number => v !== null);

/** The settings a `capture_config` announces. */
export function settingsOf(m: CaptureConfigMsg): CaptureSettings {
  const { type: _, sample_rate: __, requested_samples: ___, edited_channels: ____, ...announced } = m;
  const state = m.mode === "state";
  return {
    ...announced,
    mode: state ? "state" : "timing",
    state_clock_channel: state ? m.state_clock_channel : null,
    state_edge: state ? m.state_edge : null,
    logic_levels: finite(m.logic_levels),
    channel_thresholds: finite(m.channel_thresholds),
  };
}

/** Before the server announced any: a capture in timing mode, every list empty. */
export const initialCaptureSettings = (): CaptureSettings => ({ ...settingsOf(blankServerMsgs.capture_config()), operation: "capture" });

export type CaptureInfo = { sample_rate: number; requested_samples: number; device_name: string };

export class CaptureStore {
  private readonly channelList = createSignal<ChannelDesc[] | null>(null);
  private readonly settingsSig = createSignal<CaptureSettings>(initialCaptureSettings());
  private readonly edited = createSignal<number[]>([]);
  /** The channels `hello` describes; a signal, so headers follow names that arrive late. */
  readonly serverChannels: Accessor<ChannelDesc[] | null> = this.channelList[0];
  readonly captureSettings: Accessor<CaptureSettings> = this.settingsSig[0];
  /** Channels an applied overlay rewrote. */
  readonly editedChannels: Accessor<number[]> = this.edited[0];
  private readonly phaseSig = createSignal("offline");
  private readonly detailSig = createSignal<string | null>(null);
  private readonly lastSig = createSignal(0);
  /** The capture's state as the server last said (or "offline"), its detail, and the samples captured. */
  readonly captureState: Accessor<string> = this.phaseSig[0];
  readonly stateDetail: Accessor<string | null> = this.detailSig[0];
  readonly capturedSamples: Accessor<number> = this.lastSig[0];

  private ws: number | null = null;
  private dataGen = 0;
  private rate: number;
  private requested: number;
  private device: string;
  private mode = "timing";
  private operation = "capture";
  private triggers = 0;

  constructor(info: CaptureInfo) {
    this.rate = info.sample_rate;
    this.requested = info.requested_samples;
    this.device = info.device_name;
  }

  get wsId(): number | null {
    return this.ws;
  }
  get lastState(): string {
    return this.phaseSig[0]();
  }
  get lastSample(): number {
    return this.lastSig[0]();
  }
  get serverDataGen(): number {
    return this.dataGen;
  }
  get sampleRate(): number {
    return this.rate;
  }
  get requestedSamples(): number {
    return this.requested;
  }
  get deviceName(): string {
    return this.device;
  }
  get captureMode(): string {
    return this.mode;
  }
  get captureOperation(): string {
    return this.operation;
  }
  get triggerCount(): number {
    return this.triggers;
  }

  expectSamples(samples: number): void {
    if (samples > 0) this.requested = samples;
  }

  setPhase(state: string, detail: string | null): void {
    this.phaseSig[1](state);
    this.detailSig[1](detail);
  }

  apply(m: ServerMsg): void {
    switch (m.type) {
      case "hello":
        this.ws = m.workspace_id;
        this.rate = m.sample_rate;
        this.requested = m.requested_samples;
        this.lastSig[1](m.last_sample);
        this.dataGen = m.data_gen;
        this.device = m.device_name;
        // The server lists channels in order; the page numbers them.
        if (m.channels.length) this.channelList[1](m.channels.map((c, index) => ({ index, ...c })));
        break;
      case "state":
      case "progress":
        this.lastSig[1](m.last_sample);
        this.dataGen = m.data_gen;
        break;
      case "capture_config": {
        const settings = settingsOf(m);
        this.mode = settings.mode;
        this.operation = settings.operation;
        this.triggers = settings.trigger_count;
        this.settingsSig[1](settings);
        this.edited[1](m.edited_channels);
        this.rate = m.sample_rate;
        this.requested = m.requested_samples;
        break;
      }
      case "trigger_count":
        this.triggers = m.count;
        this.settingsSig[1]({ ...this.settingsSig[0](), trigger_count: m.count });
        break;
    }
  }
}

// The capture: workspace id, device, channels, settings and the capture's
// state and progress. Written only by its reducer; readers get accessors.
import { createSignal, type Accessor } from "solid-js";
import type { CaptureSettings, ChannelInfo, ServerMsg } from "../protocol/serverMessages";

export function initialCaptureSettings(): CaptureSettings {
  return {
    mode: "timing",
    stateClockChannel: null,
    stateEdge: null,
    trigger: null,
    triggerCount: 0,
    levels: [],
    channelThresholds: [],
    industrial: [],
    pulls: [],
    probes: [],
    operation: "capture",
    generatorSamples: 0,
    generatorLoop: false,
    channelIo: [],
    differential: [],
  };
}

export type CaptureInfo = { sample_rate: number; requested_samples: number; device_name: string };

export class CaptureStore {
  private readonly channelList = createSignal<ChannelInfo[] | null>(null);
  private readonly settingsSig = createSignal<CaptureSettings>(initialCaptureSettings());
  private readonly edited = createSignal<number[]>([]);
  /** The channels `hello` describes; a signal, so headers follow names that arrive late. */
  readonly serverChannels: Accessor<ChannelInfo[] | null> = this.channelList[0];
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
        this.ws = m.workspaceId;
        this.rate = m.sampleRate ?? this.rate;
        this.requested = m.requestedSamples ?? this.requested;
        this.lastSig[1](m.lastSample);
        this.dataGen = m.dataGen;
        if (m.deviceName !== null) this.device = m.deviceName;
        if (m.channels) this.channelList[1](m.channels);
        break;
      case "state":
      case "progress":
        if (m.lastSample !== null) this.lastSig[1](m.lastSample);
        this.dataGen = m.dataGen ?? this.dataGen;
        break;
      case "capture_config":
        this.mode = m.settings.mode;
        this.operation = m.settings.operation;
        this.triggers = m.settings.triggerCount;
        this.settingsSig[1](m.settings);
        this.edited[1](m.editedChannels);
        this.rate = m.sampleRate ?? this.rate;
        this.requested = m.requestedSamples ?? this.requested;
        break;
      case "trigger_count":
        this.triggers = m.count;
        this.settingsSig[1]({ ...this.settingsSig[0](), triggerCount: m.count });
        break;
    }
  }
}

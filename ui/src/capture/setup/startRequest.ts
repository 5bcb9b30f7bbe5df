// The one place the start_capture request is built: from the tab's capture and
// trigger settings and the device's capabilities, every field always present.
import type { Capabilities } from "../../control/control";
import { probePorts, triggerEngines, type DeviceConfig } from "../../viewmodel/deviceConfig";
import { NONE, type TriggerConfig, type TriggerDef } from "../../viewmodel/triggerConfig";

export type StartCaptureRequest = {
  type: "start_capture";
  samples: number;
  sample_rate: number;
  mode: DeviceConfig["mode"];
  state_clock_channel: number | null;
  state_edge: DeviceConfig["stateEdge"] | null;
  logic_levels: number[];
  channel_thresholds: number[];
  industrial: { enabled: boolean; termination: string }[];
  pulls: string[];
  probes: string[];
  trigger: { trig_a: TriggerDef; trig_b: TriggerDef; sequence: string; position: number; mode: string };
  operation: DeviceConfig["operation"];
  generator_samples: number;
  generator_loop: boolean;
  channel_io: string[];
  differential: boolean[];
};

export function startCaptureRequest(
  dc: DeviceConfig,
  tc: TriggerConfig,
  caps: Capabilities,
  /** The configured probe model by port index. */
  probeModels: Readonly<Record<string, string>> = {},
): StartCaptureRequest {
  const state = dc.mode === "state";
  return {
    type: "start_capture",
    samples: dc.samples,
    sample_rate: dc.sampleRate,
    mode: dc.mode,
    state_clock_channel: state ? dc.stateClockChannel : null,
    state_edge: state ? dc.stateEdge : null,
    logic_levels: [...dc.logicLevels],
    channel_thresholds: [...dc.channelThresholds],
    industrial: dc.industrialInputs.map((i) => ({ enabled: i.enabled, termination: i.termination })),
    pulls: [...dc.pulls],
    probes: probePorts(caps).map((_, i) => probeModels[String(i)] ?? ""),
    trigger: {
      trig_a: tc.trigA,
      trig_b: triggerEngines(caps) === 2 ? tc.trigB : NONE,
      sequence: tc.sequence,
      position: tc.position,
      mode: tc.mode,
    },
    operation: dc.operation,
    generator_samples: dc.generatorSamples,
    generator_loop: dc.generatorLoop,
    channel_io: [...dc.channelIo],
    differential: [...dc.differential],
  };
}

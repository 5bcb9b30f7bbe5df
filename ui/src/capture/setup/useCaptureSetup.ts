// Keeps a tab's capture settings in step with its device and server: the
// defaults once the device's own capabilities arrive, the server's settings
// once (before the tab's own first capture), and the generation layout.
import { createEffect, on } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { adoptServerConfig, hasSignalGenerator, reapplyDefaults, sampleRates, serverConfigCounts } from "../../viewmodel/deviceConfig";
import { adoptServerTrigger } from "../../viewmodel/triggerConfig";

type Flags = { defaults: boolean; restored: boolean };
const flags = new WeakMap<WorkspaceView, Flags>();
const flagsOf = (v: WorkspaceView): Flags => {
  let f = flags.get(v);
  if (!f) flags.set(v, (f = { defaults: false, restored: false }));
  return f;
};

export function useCaptureSetup(v: WorkspaceView): void {
  const f = flagsOf(v);
  createEffect(() => {
    const caps = v.conn.capabilities();
    if (f.defaults || sampleRates(caps).length === 0) return;
    f.defaults = true;
    v.deviceConfig[1](reapplyDefaults(v.deviceConfig[0](), caps, v.conn.channels().length));
  });
  createEffect(() => {
    const s = v.conn.captureSettings();
    if (f.restored || v.ownCaptureStarted || !serverConfigCounts(s)) return;
    f.restored = true;
    v.deviceConfig[1](adoptServerConfig(v.deviceConfig[0](), s, v.conn.requestedSamples, v.conn.sampleRate));
    // Probe models are kept by port index.
    if (s.probes.some((p) => p)) v.probeModels[1](Object.fromEntries(s.probes.flatMap((m, i) => (m ? [[String(i), m]] : []))));
    v.triggerConfig[1](adoptServerTrigger(v.triggerConfig[0](), s.trigger));
  });
  createEffect(
    on(v.deviceConfig[0], (dc) => {
      if (!hasSignalGenerator(v.conn.capabilities()) || dc.operation === "capture" || !v.conn.open) return;
      v.conn.setGenerationLayout(dc.generatorSamples, dc.sampleRate);
    }),
  );
}

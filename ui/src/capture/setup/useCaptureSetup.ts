// Keeps a tab's capture settings in step with its device and server: the
// defaults once the device's own capabilities arrive, the server's settings
// once (before the tab's own first capture), those another client's capture
// announces later, all of them in a tab attached to a workspace, the dock's
// settings as the view state carries them to the workspace's other tabs, and
// the generation layout.
import { createEffect, on, untrack } from "solid-js";
import type { CaptureSettings } from "../../stores/capture";
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import { adoptServerConfig, hasSignalGenerator, reapplyDefaults, sampleRates, serverConfigCounts } from "../../viewmodel/deviceConfig";
import { adoptServerTrigger } from "../../viewmodel/triggerConfig";
import { adoptSharedSetup, sharedSetup } from "./sharedSetup";

/**
 * `seen`: the last announcement taken in (none yet); `ownStart`: the next one answers this tab's own start;
 * `shared`: the settings another tab's view state gave, applied again over the device's defaults.
 */
type Flags = { defaults: boolean; restored: boolean; seen: string | null; ownStart: boolean; shared: Record<string, unknown> | null };
const flags = new WeakMap<WorkspaceView, Flags>();
const flagsOf = (v: WorkspaceView): Flags => {
  let f = flags.get(v);
  if (!f) flags.set(v, (f = { defaults: false, restored: false, seen: null, ownStart: false, shared: null }));
  return f;
};

/** The tab sent its own start: the announcement it brings back holds the tab's settings already. */
export function ownStartSent(v: WorkspaceView): void {
  flagsOf(v).ownStart = true;
}

/** An announcement as far as it tells settings apart (the trigger counter says nothing of them). */
const announcedKey = (s: CaptureSettings, samples: number, rate: number) => JSON.stringify({ ...s, trigger_count: 0, samples, rate });

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Settings another tab's view state carries; signals keep what is already the same. */
function applySetup(v: WorkspaceView, setup: Record<string, unknown>): void {
  const { dc, tc } = adoptSharedSetup(v.deviceConfig[0](), v.triggerConfig[0](), setup);
  if (!same(dc, v.deviceConfig[0]())) v.deviceConfig[1](dc);
  if (!same(tc, v.triggerConfig[0]())) v.triggerConfig[1](tc);
}

export function useCaptureSetup(v: WorkspaceView): void {
  const f = flagsOf(v);
  v.captureSetup = () => sharedSetup(v.deviceConfig[0](), v.triggerConfig[0](), v.conn.device.capabilities(), v.probeModels[0]());
  v.applyCaptureSetup = (setup) => {
    if (!setup || typeof setup !== "object" || Array.isArray(setup)) return;
    f.shared = setup as Record<string, unknown>;
    applySetup(v, f.shared);
  };
  createEffect(() => {
    const caps = v.conn.device.capabilities();
    if (f.defaults || sampleRates(caps).length === 0) return;
    f.defaults = true;
    v.deviceConfig[1](reapplyDefaults(v.deviceConfig[0](), caps, v.conn.channels().length));
    // Settings another tab gave before the device's own capabilities came stay.
    if (f.shared) untrack(() => applySetup(v, f.shared!));
  });
  const adopt = (s: CaptureSettings) => {
    v.deviceConfig[1](adoptServerConfig(v.deviceConfig[0](), s, v.conn.capture.requestedSamples, v.conn.capture.sampleRate));
    // Probe models are kept by port index.
    if (s.probes.some((p) => p)) v.probeModels[1](Object.fromEntries(s.probes.flatMap((m, i) => (m ? [[String(i), m]] : []))));
    v.triggerConfig[1](adoptServerTrigger(v.triggerConfig[0](), s.trigger));
  };
  createEffect(() => {
    const s = v.conn.capture.captureSettings();
    untrack(() => {
      if (!v.conn.workspaceId) return;
      const key = announcedKey(s, v.conn.capture.requestedSamples, v.conn.capture.sampleRate);
      const first = f.seen === null;
      const changed = key !== f.seen;
      f.seen = key;
      // The answer to this tab's own start is taken, even when it repeats the settings: else the
      // next client's capture would be taken for it and not followed.
      const own = f.ownStart;
      f.ownStart = false;
      if (!changed || own) return;
      // A tab attached to a workspace shows the workspace's settings, whatever they are; the first
      // announcement to the tab that made the workspace only when it tells settings of its own.
      if (v.conn.attachTo === null && first && (f.restored || v.capture.ownCaptureStarted || !serverConfigCounts(s))) return;
      f.restored = true;
      adopt(s);
    });
  });
  createEffect(
    on(v.deviceConfig[0], (dc) => {
      if (!hasSignalGenerator(v.conn.device.capabilities()) || dc.operation === "capture" || !v.conn.open) return;
      v.conn.generation.setGenerationLayout(dc.generatorSamples, dc.sampleRate);
    }),
  );
}

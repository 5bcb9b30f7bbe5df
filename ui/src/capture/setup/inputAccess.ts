// The tab's input settings (levels, thresholds, pulls, directions, pairs,
// industrial inputs) as the probe, input/output and industrial editors read
// and write them: a view of the tab's capture settings, never a copy.
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import type { DeviceConfig } from "../../viewmodel/deviceConfig";
import type { InputSettingsAccess } from "../probe/inputSettings";

export function deviceConfigAccess(v: WorkspaceView): InputSettingsAccess {
  return {
    get: () => v.deviceConfig[0](),
    // The editors change the input fields only; what they hand back replaces those, the rest stays.
    set: (next) =>
      v.deviceConfig[1]({
        ...v.deviceConfig[0](),
        logicLevels: [...next.logicLevels],
        channelThresholds: [...next.channelThresholds],
        pulls: [...next.pulls] as DeviceConfig["pulls"],
        channelIo: [...next.channelIo] as DeviceConfig["channelIo"],
        differential: [...next.differential],
        industrialInputs: next.industrialInputs.map((i) => ({ enabled: i.enabled, termination: i.termination === "120ohm" ? "120ohm" : "hi-z" })),
      }),
  };
}

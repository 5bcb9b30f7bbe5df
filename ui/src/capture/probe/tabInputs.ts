// The input settings of a tab as the probe, input/output and industrial editors
// see them: a window on the tab's capture settings.
import type { WorkspaceView } from "../../waveform/workspaceView";
import type { InputSettingsAccess } from "./inputSettings";
import type { DeviceConfig } from "../deviceConfig";

/** The tab's input settings: the input part of its capture settings, which the start request is built from. */
export function tabInputs(view: WorkspaceView): InputSettingsAccess {
  const [dc, setDc] = view.deviceConfig;
  return {
    get: () => {
      const c = dc();
      return {
        operation: c.operation,
        logicLevels: c.logicLevels,
        channelThresholds: c.channelThresholds,
        pulls: c.pulls,
        channelIo: c.channelIo,
        differential: c.differential,
        industrialInputs: c.industrialInputs,
      };
    },
    set: (s) =>
      setDc({
        ...dc(),
        logicLevels: s.logicLevels,
        channelThresholds: s.channelThresholds,
        pulls: s.pulls as DeviceConfig["pulls"],
        channelIo: s.channelIo as DeviceConfig["channelIo"],
        differential: s.differential,
        industrialInputs: s.industrialInputs as DeviceConfig["industrialInputs"],
      }),
  };
}

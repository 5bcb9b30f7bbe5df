// The tab's capture settings as the input editors see them: the view's
// `deviceConfig`, read whole and replaced whole.
import type { DeviceConfig } from "../deviceConfig";
import type { WorkspaceView } from "../../waveform/workspaceView";
import type { InputSettings, InputSettingsAccess } from "./inputSettings";

export function tabInputs(view: WorkspaceView): InputSettingsAccess {
  const [config, setConfig] = view.deviceConfig;
  return {
    get: () => config(),
    // The editors write only the values each field takes.
    set: (s: InputSettings) => setConfig({ ...config(), ...s } as DeviceConfig),
  };
}

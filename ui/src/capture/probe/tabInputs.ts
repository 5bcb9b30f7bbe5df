// The tab's capture settings as the input editors see them: the view's
// `deviceConfig`, read whole and replaced whole.
import type { DeviceConfig } from "../deviceConfig";
import { reapplyDefaults } from "../deviceConfig";
import type { WorkspaceView } from "../../waveform/workspaceView";
import type { InputSettings, InputSettingsAccess } from "./inputSettings";

const defaulted = new WeakSet<WorkspaceView>();

/**
 * The editors' access to the tab's settings. Until a capture set-up card owns
 * the settings, the device's defaults are applied here once its capabilities
 * (with their sample rates) have arrived.
 */
export function tabInputs(view: WorkspaceView): InputSettingsAccess {
  const [config, setConfig] = view.deviceConfig;
  const caps = view.conn.capabilities();
  if (!defaulted.has(view) && Array.isArray(caps.sample_rates) && caps.sample_rates.length > 0) {
    defaulted.add(view);
    setConfig(reapplyDefaults(config(), caps, view.conn.channels().length));
  }
  return {
    get: () => config(),
    // The editors write only the values each field takes.
    set: (s: InputSettings) => setConfig({ ...config(), ...s } as DeviceConfig),
  };
}

// The part of a tab's capture settings the probe, input/output and industrial
// editors read and write. The names are the capture settings record's own, so
// the full record can be handed in as it is.
export type IndustrialSetting = { enabled: boolean; termination: string };

export type InputSettings = {
  operation: string;
  logicLevels: number[];
  channelThresholds: number[];
  pulls: string[];
  channelIo: string[];
  differential: boolean[];
  industrialInputs: IndustrialSetting[];
};

/** Where an editor reads the tab's settings and hands back a changed copy. */
export type InputSettingsAccess = {
  get: () => InputSettings;
  set: (next: InputSettings) => void;
};

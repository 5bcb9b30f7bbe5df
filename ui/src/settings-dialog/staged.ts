// The staged copies the dialog edits, made once per page load.
import { settings, stageSettings } from "../settings/settings";
import { commitStagedSettings, resetStagedSettings } from "../settings/persisted";
import { setPrinterFriendly, setTheme } from "../theme/themes";
import { stagedOverrides } from "../settings/shortcuts";

let copies: ReturnType<typeof stageSettings> | null = null;

export function staged() {
  if (!copies) {
    copies = stageSettings(settings(), setTheme, setPrinterFriendly);
    stagedOverrides();
  }
  return copies;
}
export type StagedCopies = ReturnType<typeof staged>;

export function resetStaged(): void {
  staged();
  resetStagedSettings();
}

export function commitStaged(): void {
  staged();
  commitStagedSettings();
}

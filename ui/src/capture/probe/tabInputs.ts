// The input settings of a tab as the probe, input/output and industrial editors
// see them: a window on the tab's capture settings, which the start request is built from.
import type { WorkspaceView } from "../../viewmodel/workspaceView";
import type { InputSettingsAccess } from "./inputSettings";
import { deviceConfigAccess } from "../setup/inputAccess";

export const tabInputs = (view: WorkspaceView): InputSettingsAccess => deviceConfigAccess(view);

// What the other features use of scripts/.
export { openAddScript } from "./AddScriptDialog";
export { type GuiValue, initialState, valuesToSend } from "./guiFormModel";
export { type LibraryScript } from "./installed";
export { countScriptUpdates } from "./library";
export { requestScriptManager } from "./managerRequest";
export { type ScriptsShell, useScriptsShell } from "./scriptsContext";

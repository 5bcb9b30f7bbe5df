// What the other features use of scripts/.
export { openAddScript } from "./AddScriptDialog";
export { type GuiValue, initialState, readGuiItems, valuesToSend } from "./guiFormModel";
export { type LibraryScript, readLibrary } from "./installed";
export { countScriptUpdates, readInstalled, readOnline } from "./library";
export { requestScriptManager } from "./managerRequest";
export { type ScriptsShell, useScriptsShell } from "./scriptsContext";

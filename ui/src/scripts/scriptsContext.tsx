// What the script cards and dialogs need of the window: the control
// connection (the library, its sync, file-access grants) and the dialog host.
import { createContext, useContext, type JSX } from "solid-js";
import type { ControlConnection } from "../control/control";
import type { DialogHost } from "../shell/dialogHost";

export type ScriptsShell = { control: ControlConnection; dialogs: DialogHost };

const ScriptsContext = createContext<ScriptsShell>();

export function ScriptsProvider(props: ScriptsShell & { children: JSX.Element }) {
  return <ScriptsContext.Provider value={{ control: props.control, dialogs: props.dialogs }}>{props.children}</ScriptsContext.Provider>;
}

/** The window's script shell; null outside a main window (a view window has no cards). */
export function useScriptsShell(): ScriptsShell | null {
  return useContext(ScriptsContext) ?? null;
}

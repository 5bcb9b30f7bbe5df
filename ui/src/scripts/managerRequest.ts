// Asks for the script manager to open with a state filter. The script
// manager listens here; until it exists the request is only recorded.
import { createSignal } from "solid-js";

export type ScriptStateFilter = "all" | "installed" | "update" | "online" | "modified";

const [request, setRequest] = createSignal<{ filter: ScriptStateFilter; at: number } | null>(null);

export const scriptManagerRequest = request;

export function requestScriptManager(filter: ScriptStateFilter): void {
  setRequest({ filter, at: Date.now() });
}

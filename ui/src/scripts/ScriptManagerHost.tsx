// Opens the script manager when the shell or a banner asks for it, with the
// window's control connection and the current tab's decoders.
import { createEffect, on } from "solid-js";
import { settings } from "../settings/settings";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { scriptManagerRequest, type ScriptStateFilter } from "./managerRequest";
import { ScriptManager } from "./ScriptManager";
import type { ManagerDeps } from "./managerTypes";
import { useScriptsShell } from "./scriptsContext";

const DIALOG = "script-manager";

export function ScriptManagerHost(props: { activeView: () => WorkspaceView | null }) {
  const shell = useScriptsShell();
  createEffect(
    on(scriptManagerRequest, (req) => {
      if (!req || !shell) return;
      openScriptManager(req.filter, props.activeView);
    }),
  );
  const openScriptManager = (filter: ScriptStateFilter, view: () => WorkspaceView | null) => {
    if (!shell) return;
    const c = shell.control;
    const deps: ManagerDeps = {
      scripts: c.scripts,
      onlineScripts: c.onlineScripts,
      onlineError: c.onlineError,
      scriptSync: c.scriptSync,
      scriptOperation: (msg) => c.scriptOperation(msg),
      scriptDetails: (f, u) => c.scriptDetails(f, u),
      scriptUsage: () => c.scriptUsage(),
      askOnlineScripts: (r) => c.askOnlineScripts(r),
      syncScripts: () => c.syncScripts(),
      decoders: () => (view()?.conn.decoders.decoders() ?? []).map((d) => ({ instanceId: d.instance_id, fileName: d.file_name })),
      relaunchDecoder: (id) => view()?.conn.decoders.relaunchDecoder(id),
      editor: () => (settings().useVscode.get() ? null : settings().scriptEditorPath.get().trim() || null),
    };
    shell.dialogs.open(DIALOG, () => <ScriptManager deps={deps} libraryDir={c.libraryDir} filter={filter} onClose={() => shell.dialogs.close(DIALOG)} />);
  };
  return null;
}

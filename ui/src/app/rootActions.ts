// The main window's shortcuts on workspaces and views, each on the active tab.
import type { TabEntry } from "../shell/tabs";
import { registerAction } from "../settings/shortcuts";
import { toggleView } from "../shell/viewActions";
import { settings } from "../settings/settings";

export function registerRootActions(a: {
  activeTab: () => TabEntry | null;
  setActive: (id: string | null) => void;
  save: (t: TabEntry, saveAs?: boolean) => unknown;
  closeFlow: (t: TabEntry) => unknown;
  openFlow: () => void;
}): void {
  const { activeTab, setActive, save, closeFlow, openFlow } = a;
  registerAction("ws.new", () => setActive(null));
  registerAction("ws.open", openFlow);
  registerAction("ws.save", () => {
    const t = activeTab();
    if (t && (t.view.conn.files.fileState().dirty || t.view.conn.files.fileState().path)) void save(t);
  });
  registerAction("ws.saveAs", () => {
    const t = activeTab();
    if (t) void save(t, true);
  });
  registerAction("ws.close", () => {
    const t = activeTab();
    if (t) void closeFlow(t);
  });
  registerAction("view.log", () => {
    const t = activeTab();
    if (t) toggleView(t, "log");
  });
  registerAction("view.miniview", () => settings().miniview.set(!settings().miniview.get()));
}

// Closing the main window: the quit guard's handler, the quit dialog it may ask
// with, and the unsaved-changes questions of the tabs whose work would go.
import { QuitDialog } from "./QuitDialog";
import { handleQuitRequest, type QuitAnswer } from "./quitFlow";
import { quitPlace } from "./quitTexts";
import { armQuitGuard, inDesktop, quitApp } from "../host";
import type { ControlConnection } from "../control/control";
import { isRemote, wsUrl, type ServerTarget } from "../link/target";
import type { DialogHost } from "../shell/dialogHost";
import type { TabEntry, Tabs } from "../shell/tabs";
import { letGoOfChanges } from "../shell/closeFlow";

export function guardQuit(d: {
  control: ControlConnection;
  target: ServerTarget;
  dialogs: DialogHost;
  tm: Tabs;
  serverState: () => Promise<{ owned?: boolean } | null>;
  save: (t: TabEntry) => Promise<boolean>;
}): void {
  const { control, target, dialogs, tm } = d;
  let asked: ((a: QuitAnswer | null) => void) | null = null;
  const answer = (a: QuitAnswer | null) => {
    const resolve = asked;
    asked = null;
    dialogs.close("quit");
    resolve?.(a);
  };
  /** Before work is lost by quitting: each dirty tab among `which` asks, active while it asks. */
  const letGoOfAll = async (which: (t: TabEntry) => boolean) => {
    for (const t of tm.tabs().filter(which)) {
      if (!t.view.conn.files.fileState().dirty) continue;
      tm.setActive(t.id);
      if (!(await letGoOfChanges(t, { save: d.save }))) return false;
    }
    return true;
  };
  armQuitGuard(() => {
    void handleQuitRequest({
      localDesktop: !isRemote(target) && inDesktop(),
      serverState: d.serverState,
      listWorkspaces: () => control.listWorkspaces(),
      openIds: () =>
        tm
          .tabs()
          .map((x) => x.view.conn.workspaceId)
          .filter((x): x is number => x !== null),
      ask: (rows) =>
        new Promise((resolve) => {
          // A second request while the dialog is open replaces its rows.
          asked?.(null);
          asked = resolve;
          dialogs.open("quit", () => <QuitDialog rows={rows} place={quitPlace(isRemote(target), wsUrl(target))} onAnswer={answer} />);
        }),
      shutdown: () => control.shutdownServer(),
      closeWorkspace: (id) => control.closeServerWorkspace(id),
      quit: quitApp,
      letGo: (ids) => letGoOfAll((t) => ids === "all" || (t.view.conn.workspaceId !== null && ids.includes(t.view.conn.workspaceId))),
    });
  });
}

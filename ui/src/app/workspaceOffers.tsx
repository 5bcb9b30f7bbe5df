// The server's running workspaces offered back: all of them at start-up ("restore"),
// those without a client on request ("headless"), and the remote servers that answer.
import { createSignal } from "solid-js";
import { RestoreDialog } from "./RestoreDialog";
import { ChooseServerDialog } from "./ChooseServerDialog";
import { workspaceRow, type WorkspaceRow } from "./workspaceRows";
import type { ControlConnection } from "../control/control";
import type { DialogHost } from "../shell/dialogHost";
import type { Tabs } from "../shell/tabs";
import { closeEveryTearOff } from "../shell/tearoff";
import { probeServers } from "../link/probe";
import { isRemote, type ServerTarget } from "../link/target";
import { settings, type RemoteServer } from "../settings/settings";

const headless = (list: WorkspaceRow[]) => list.filter((r) => r.clients === 0);

export function createWorkspaceOffers(control: ControlConnection, dialogs: DialogHost, tm: Tabs) {
  const [lookingHeadless, setLookingHeadless] = createSignal(false);
  const booting = () =>
    new Set(
      control
        .hwDevices()
        .filter((d) => d.booting)
        .map((d) => d.serial),
    );
  // A tab's workspace is listed as soon as the server made it, which can be before the tab is
  // told its id: the tabs' own are known once each open was answered.
  const ownWorkspaces = async (): Promise<Set<number | null>> => {
    for (;;) {
      const waited = tm.tabs();
      await Promise.all(waited.map((t) => t.view.conn.answered));
      const now = tm.tabs();
      if (now.every((t) => waited.includes(t))) return new Set(now.map((t) => t.view.conn.workspaceId));
    }
  };
  /** The server's workspaces but this window's own tabs'. */
  const othersWorkspaces = () =>
    Promise.all([control.listWorkspaces(), ownWorkspaces()]).then(([list, own]) => list.map(workspaceRow).filter((r) => !own.has(r.id)));
  const offer = (name: "restore" | "headless", rows: WorkspaceRow[]) =>
    dialogs.open(name, () => (
      <RestoreDialog
        mode={name === "headless" ? "headless" : undefined}
        rows={rows}
        booting={booting}
        onOpen={(picked) => picked.forEach((r) => tm.openDevice(r.device, r.id, "drop-tab", true))}
        onCloseOnServer={(id) => control.closeServerWorkspace(id)}
        onDone={() => dialogs.close(name)}
        refresh={() => othersWorkspaces().then((rows) => (name === "headless" ? headless(rows) : rows))}
      />
    ));
  const openHeadless = () => {
    if (lookingHeadless()) return;
    setLookingHeadless(true);
    void control.listWorkspaces().then((list) => {
      setLookingHeadless(false);
      offer("headless", headless(list.map(workspaceRow)));
    });
  };
  const chooseServer = (servers: RemoteServer[]) =>
    dialogs.open("choose-server", () => (
      <ChooseServerDialog servers={servers} onDone={() => dialogs.close("choose-server")} beforeSwitch={closeEveryTearOff} />
    ));

  /** At start-up: the server's running workspaces (unless the window opened a tab of its own), and the listed servers that answer. */
  function offerAtStart(target: ServerTarget, running: boolean): void {
    if (running) void othersWorkspaces().then((rows) => rows.length > 0 && offer("restore", rows));
    const s = settings();
    if (!isRemote(target) && s.pickServerAtStartup.get() && s.remoteServers.get().length > 0)
      void probeServers(s.remoteServers.get()).then((ok) => ok.length > 0 && chooseServer(ok));
  }

  return { lookingHeadless, openHeadless, offerAtStart };
}

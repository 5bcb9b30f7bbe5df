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
  const offer = (name: "restore" | "headless", rows: WorkspaceRow[]) =>
    dialogs.open(name, () => (
      <RestoreDialog
        mode={name === "headless" ? "headless" : undefined}
        rows={rows}
        booting={booting}
        onOpen={(picked) => picked.forEach((r) => tm.openDevice(r.device, r.id, "drop-tab", true))}
        onCloseOnServer={(id) => control.closeServerWorkspace(id)}
        onDone={() => dialogs.close(name)}
        refresh={() => control.listWorkspaces().then((l) => (name === "headless" ? headless(l.map(workspaceRow)) : l.map(workspaceRow)))}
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
    if (running)
      void control.listWorkspaces().then((list) => {
        // The list can arrive after this window opened tabs of its own: those are not offered back.
        const open = new Set(tm.tabs().map((t) => t.view.conn.workspaceId));
        const rows = list.map(workspaceRow).filter((r) => !open.has(r.id));
        if (rows.length > 0) offer("restore", rows);
      });
    const s = settings();
    if (!isRemote(target) && s.pickServerAtStartup.get() && s.remoteServers.get().length > 0)
      void probeServers(s.remoteServers.get()).then((ok) => ok.length > 0 && chooseServer(ok));
  }

  return { lookingHeadless, openHeadless, offerAtStart };
}

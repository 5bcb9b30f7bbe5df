// What closing the main window does: quit at once when the desktop program owns the
// server, else ask which of the server's workspaces go with the window.
import type { WorkspaceEntry } from "../control/control";
import { workspaceRow, workspaceSummary } from "./workspaceRows";
import type { QuitRow } from "./quitTexts";

export type QuitAnswer = { ticked: number[]; stopServer: boolean };

export type QuitDeps = {
  localDesktop: boolean;
  serverState(): Promise<{ owned?: boolean } | null>;
  listWorkspaces(): Promise<WorkspaceEntry[]>;
  openIds(): number[];
  /** Shows the dialog; resolves with the answer, or null when cancelled. */
  ask(rows: QuitRow[]): Promise<QuitAnswer | null>;
  shutdown(): Promise<void>;
  closeWorkspace(id: number): void;
  quit(): Promise<void>;
  /**
   * Before the work of this window's tabs goes ("all", or the tabs of these
   * workspace ids): asks about unsaved changes; false keeps the window open.
   */
  letGo?(ids: "all" | number[]): Promise<boolean>;
};

export async function handleQuitRequest(d: QuitDeps): Promise<void> {
  if (d.localDesktop) {
    const s = await d.serverState().catch(() => null);
    // The server ends with the program, and the workspaces with it.
    if (s?.owned === true) return (await letGo(d, "all")) ? d.quit() : undefined;
  }
  const open = new Set(d.openIds());
  const rows: QuitRow[] = (await d.listWorkspaces()).map((e) => {
    const r = workspaceRow(e);
    return { id: r.id, name: r.name, capturing: r.capturing, summary: workspaceSummary(r), openHere: open.has(r.id) };
  });
  const answer = await d.ask(rows);
  if (!answer) return;
  if (!(await letGo(d, answer.stopServer ? "all" : answer.ticked))) return;
  if (answer.stopServer) await d.shutdown();
  else {
    for (const id of answer.ticked) d.closeWorkspace(id);
    // One more exchange, so the server has handled the closes before the page goes.
    if (answer.ticked.length > 0) await d.listWorkspaces();
  }
  await d.quit();
}

const letGo = (d: QuitDeps, ids: "all" | number[]) => (d.letGo ? d.letGo(ids) : Promise.resolve(true));

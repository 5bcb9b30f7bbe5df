// Texts of the start-up restore offer.
import type { WorkspaceRow } from "./workspaceRows";
import { deviceStateLabel } from "../shell/deviceLabels";

export type RestoreMode = "restore" | "headless";

const KEEPS_RUNNING = " Whatever you leave unchecked keeps running: the server never closes a workspace on its own.";

export function restoreIntro(n: number, mode: RestoreMode = "restore"): string {
  if (n === 0)
    return "The Quarvel server runs no headless workspace: everything it holds is already attached to a window. One appears here when a capture is left running, by the CLI, by an MCP session, or by a window that closed without stopping a server it did not start.";
  if (mode === "headless")
    return (
      (n === 1 ? "One workspace runs on the Quarvel server with no client attached" : `${n} workspaces run on the Quarvel server with no client attached`) +
      ". Opening one attaches this window to it, with its data, its decoders and any running capture as they stand." +
      KEEPS_RUNNING
    );
  return (
    (n === 1 ? "One workspace is still running on the Quarvel server" : `${n} workspaces are still running on the Quarvel server`) +
    ". Reopening brings back their data, their decoders and any running capture, including the ones another client is already driving, which stay shared." +
    KEEPS_RUNNING
  );
}

/** The state a row shows: capturing, booting (per the device list) or the server's state. */
export function restoreRowState(r: WorkspaceRow, bootingSerials: ReadonlySet<string>): { text: string; color: string } {
  if (r.capturing) return { text: "Capturing…", color: deviceStateLabel(r.state).color };
  const booting = r.device.startsWith("hw:") && bootingSerials.has(r.device.slice(3));
  return deviceStateLabel(booting ? "booting" : r.state);
}

export function restoreWarning(rows: WorkspaceRow[], armed: WorkspaceRow | null): string {
  if (armed) {
    let s = `Closing ${armed.name} frees its device and loses its captured data`;
    if (armed.capturing) s += ", the running capture is aborted";
    if (armed.clients > 0) s += ", and the client attached to it is cut off";
    return s + ".";
  }
  const parts: string[] = [];
  const capturing = rows.filter((r) => r.capturing).length;
  const shared = rows.filter((r) => r.clients > 0).length;
  if (capturing > 0)
    parts.push(`${capturing === 1 ? "A capture is still running" : `${capturing} captures are still running`}: leaving it unchecked does not stop it.`);
  if (shared > 0)
    parts.push(
      `${shared === 1 ? "One workspace is" : `${shared} workspaces are`} driven by another client: reopening joins it, closing it ends their session too.`,
    );
  return parts.join(" ");
}

export function restoreOkLabel(rows: number, selected: number): string {
  if (rows === 1 && selected === 1) return "Open it";
  if (selected === rows) return "Open all";
  return `Open selected (${selected})`;
}

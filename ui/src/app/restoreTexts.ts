// Texts of the start-up restore offer.
import type { WorkspaceRow } from "./workspaceRows";

export function restoreIntro(n: number): string {
  return (
    (n === 1 ? "One workspace is still running on the Quarvel server" : `${n} workspaces are still running on the Quarvel server`) +
    ". Reopening brings back their data, their decoders and any running capture, including the ones another client is already driving, which stay shared." +
    " Whatever you leave unchecked keeps running: the server never closes a workspace on its own."
  );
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
    parts.push(`${shared === 1 ? "One workspace is" : `${shared} workspaces are`} driven by another client: reopening joins it, closing it ends their session too.`);
  return parts.join(" ");
}

export function restoreOkLabel(rows: number, selected: number): string {
  if (rows === 1 && selected === 1) return "Open it";
  if (selected === rows) return "Open all";
  return `Open selected (${selected})`;
}

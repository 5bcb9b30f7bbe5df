// Rows of the server's workspaces as the restore and quit dialogs show them.
import type { WorkspaceEntry } from "../control/control";
import { formatTime, groupDigits, roundHalfUp } from "../format/quantity";

export type WorkspaceRow = {
  id: number;
  device: string;
  name: string;
  state: string;
  lastSample: number;
  sampleRate: number;
  decoders: number;
  clients: number;
  capturing: boolean;
};

export function workspaceRow(e: WorkspaceEntry): WorkspaceRow {
  return {
    id: e.workspace_id,
    device: e.device,
    name: e.device_name,
    state: e.state,
    lastSample: e.last_sample,
    sampleRate: e.sample_rate,
    decoders: e.decoders,
    clients: e.clients,
    capturing: e.capturing,
  };
}

export function workspaceSummary(r: Pick<WorkspaceRow, "lastSample" | "sampleRate" | "decoders">): string {
  const parts: string[] = [];
  if (r.lastSample > 0) {
    parts.push(`${groupDigits(String(roundHalfUp(r.lastSample)))} samples`);
    if (r.sampleRate > 0) parts.push(formatTime(r.lastSample / r.sampleRate));
  } else parts.push("no data");
  if (r.decoders > 0) parts.push(`${r.decoders} ${r.decoders === 1 ? "decoder" : "decoders"}`);
  return parts.join(" · ");
}

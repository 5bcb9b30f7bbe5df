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

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export function workspaceRow(e: WorkspaceEntry): WorkspaceRow {
  return {
    id: e.workspace_id,
    device: typeof e.device === "string" ? e.device : "",
    name: typeof e.device_name === "string" ? e.device_name : "",
    state: typeof e.state === "string" ? e.state : "",
    lastSample: num(e.last_sample),
    sampleRate: num(e.sample_rate),
    decoders: Array.isArray(e.decoders) ? e.decoders.length : num(e.decoders),
    clients: num(e.clients),
    capturing: e.capturing === true,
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

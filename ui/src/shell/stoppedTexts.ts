// What the root says of open workspaces a stopped server took with it.
import type { HeldWorkspace } from "../session/workspaceConnection";
import { formatSampleCount } from "../format/quantity";
import type { Recovered } from "./recoverTexts";

/** A tab whose workspace was gone when the server answered again: dropped when it could only attach. */
export type StoppedTab = { name: string; held: HeldWorkspace; dropped: boolean };

export function stoppedIntro(n: number): string {
  return n === 1
    ? "The Quarvel server stopped while this workspace was open. The server answering now was started afresh and does not hold it, so what it held on the server is lost:"
    : "The Quarvel server stopped while these workspaces were open. The server answering now was started afresh and does not hold them, so what they held on the server is lost:";
}

/** One tab's line: what was lost and what became of the tab. */
export function stoppedLine(t: StoppedTab): string {
  const h = t.held;
  const parts: string[] = [];
  if (h.samples > 0) parts.push(`its capture (${formatSampleCount(h.samples)})`);
  if (h.unsaved) parts.push("its unsaved changes");
  const decoders = h.decoders ?? 0;
  if (decoders > 0) parts.push(decoders === 1 ? "its decoder" : `its ${decoders} decoders`);
  if (h.pattern != null) parts.push(h.pattern ? `its pattern generator ${h.pattern}` : "its pattern generator");
  const builders = h.builders ?? 0;
  if (builders > 0) parts.push(builders === 1 ? "its signal builder" : `its ${builders} signal builders`);
  if (h.logLines > 0) parts.push("its event log");
  const lost = parts.length === 0 ? "nothing had been captured" : joinAnd(parts);
  const fate = t.dropped ? "The tab was closed." : "The tab now holds a new, empty workspace on the same device.";
  const file = h.path ? ` ${h.path} keeps what was last saved to it.` : "";
  return `${t.name}: ${lost}. ${fate}${file}`;
}

function joinAnd(parts: string[]): string {
  return parts.length === 1 ? parts[0] : `${parts.slice(0, -1).join(", ")} and ${parts[parts.length - 1]}`;
}

/** The server's autosave of that workspace ("ws-" id ".quarv"), among those it found at its start. */
export function autosaveOf(held: HeldWorkspace, recovered: Recovered[]): Recovered | null {
  const name = `ws-${held.workspaceId}.quarv`;
  return recovered.find((r) => r.path === name || r.path.endsWith("/" + name) || r.path.endsWith("\\" + name)) ?? null;
}

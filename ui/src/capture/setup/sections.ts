// The Device card's sections that other editors build (probes, inputs/outputs,
// industrial inputs) and the start checks they add. A section nobody
// registered is left out of the card; a check nobody registered passes.
import type { JSX } from "solid-js";
import type { WorkspaceView } from "../../viewmodel/workspaceView";

export type DeviceSectionKey = "probes" | "io" | "industrial";

const sections = new Map<DeviceSectionKey, (view: WorkspaceView) => JSX.Element>();

export function registerDeviceSection(key: DeviceSectionKey, render: (view: WorkspaceView) => JSX.Element): void {
  sections.set(key, render);
}

export const deviceSection = (key: DeviceSectionKey) => sections.get(key) ?? null;

/** A problem that stops the start: the dialog's text and an action that fixes it. */
export type StartProblem = { text: string; action?: { label: string; run: () => void } };
export type StartCheck = (view: WorkspaceView) => StartProblem | null;

const checks = new Map<string, StartCheck>();

/** Checks run in the start flow in the order "probes", "io", then any other key. */
export function registerStartCheck(key: "probes" | "io" | string, check: StartCheck): void {
  checks.set(key, check);
}

export function startChecks(): StartCheck[] {
  const order = ["probes", "io"];
  return [...checks.entries()].sort(([a], [b]) => (order.indexOf(a) + 1 || 99) - (order.indexOf(b) + 1 || 99)).map(([, c]) => c);
}

type ProbePresence = (view: WorkspaceView, channel: number) => string | null;
let presence: ProbePresence = () => null;

/** Who knows which probe is plugged in: gives the absent probe's name ("" when unnamed) for a channel behind one. */
export function registerProbePresence(p: ProbePresence): void {
  presence = p;
}

export const probeAbsentOn = (view: WorkspaceView, channel: number): string | null => presence(view, channel);

type InfoDialog = (view: WorkspaceView, onClose: () => void) => JSX.Element;
let infoDialog: InfoDialog | null = null;

/** The device information dialog the card's "Device info…" button opens. */
export function registerDeviceInfoDialog(d: InfoDialog): void {
  infoDialog = d;
}

export const deviceInfoDialog = () => infoDialog;

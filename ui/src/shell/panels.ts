// The panel registry: every view or panel a feature folder offers, in the
// order registered, which is the order the dock and the side windows show.
// A panel reads stores through the workspace context; none touches the socket.
import type { JSX } from "solid-js";
import type { WorkspaceView } from "../waveform/workspaceView";

export type PanelDef = {
  key: string;
  title: string;
  /** Renders the panel for the tab's view. */
  render: (view: WorkspaceView) => JSX.Element;
};

const registry: PanelDef[] = [];

/** Registers a panel; a key registered again replaces the earlier one in place. */
export function registerPanel(def: PanelDef): void {
  const i = registry.findIndex((p) => p.key === def.key);
  if (i >= 0) registry[i] = def;
  else registry.push(def);
}

export function panels(): readonly PanelDef[] {
  return registry;
}

export function panelOf(key: string): PanelDef | null {
  return registry.find((p) => p.key === key) ?? null;
}

export function panelOrder(): string[] {
  return registry.map((p) => p.key);
}

// The list views as panels of the shell's registry, in the registry's order.
import { registerPanel } from "../shell/panels";
import type { WorkspaceView } from "../waveform/workspaceView";
import type { JSX } from "solid-js";
import { VIEWS, type ViewKey } from "./registry";
import { RawView } from "./RawView";
import { MarkersView } from "./MarkersView";
import "./views.css";

const COMPONENTS: Partial<Record<ViewKey, (p: { ws: WorkspaceView }) => JSX.Element>> = {
  raw: RawView,
  markers: MarkersView,
};

export function registerViews(): void {
  for (const v of VIEWS) {
    const C = COMPONENTS[v.key];
    if (C) registerPanel({ key: v.key, title: v.title, render: (ws) => <C ws={ws} /> });
  }
}

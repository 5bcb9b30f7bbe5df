// The list views as panels of the shell's registry, in the registry's order.
import { registerPanel } from "../shell/panels";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import type { JSX } from "solid-js";
import { VIEWS, type ViewKey } from "./registry";
import { RawView } from "./RawView";
import { MarkersView } from "./MarkersView";
import { HexView } from "./HexView";
import { LogView } from "./LogView";
import { MeasuresView } from "./MeasuresView";
import { PacketView } from "./PacketView";
import "./views.css";

const COMPONENTS: Record<ViewKey, (p: { ws: WorkspaceView }) => JSX.Element> = {
  packets: PacketView,
  hex: HexView,
  raw: RawView,
  measures: MeasuresView,
  markers: MarkersView,
  log: LogView,
};

export function registerViews(): void {
  for (const v of VIEWS) {
    const C = COMPONENTS[v.key];
    registerPanel({ key: v.key, title: v.title, render: (ws) => <C ws={ws} /> });
  }
}

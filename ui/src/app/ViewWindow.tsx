// A torn-off list view in a window of its own: the tab from the URL and one view of it.
import { Show, createEffect } from "solid-js";
import type { ControlConnection } from "../server/control";
import { serverTarget } from "../server/target";
import { createTabs } from "./tabs";
import { homePanel, urlTab } from "./deviceProfile";
import { sendViewLink } from "./viewLink";
import { closeCurrentWindow } from "../host";
import { panelOf } from "../shell/panels";
import { WorkspaceProvider } from "../stores/context";

const VIEW_TITLES: Record<string, string> = {
  packets: "Packets",
  hex: "Hex",
  raw: "Raw",
  measures: "Measures",
  markers: "Markers",
  log: "Log",
};


export function ViewWindow(props: { control: ControlConnection; view: string }) {
  const tm = createTabs(props.control, serverTarget());
  const want = urlTab(location.search);
  const home = homePanel(location.search);
  if (want) tm.openDevice(want.deviceId, want.attach, "close-window");
  const title = () => {
    const t = tm.activeTab();
    return t ? `${t.view.name} - ${VIEW_TITLES[props.view]}` : "";
  };
  createEffect(() => {
    if (title()) document.title = title();
  });
  return (
    <Show when={tm.activeTab()}>
      <div class="app view-window" data-view={props.view}>
        <div class="view-window-title" data-tauri-drag-region>
          <span>{title()}</span>
          <button
            class="icon-btn view-dock"
            title={`Dock this view back into Quarvel (${home} panel)`}
            onClick={() => {
              const wsId = tm.activeTab()?.view.conn.workspaceId;
              if (typeof wsId === "number") sendViewLink(wsId, { redockDrop: { view: props.view, zone: home } });
              setTimeout(() => void closeCurrentWindow(), 120);
            }}
          >
            ⇲
          </button>
        </div>
        <div class="view-window-body">
          <WorkspaceProvider view={tm.activeTab()!.view}>{panelOf(props.view)?.render(tm.activeTab()!.view)}</WorkspaceProvider>
        </div>
      </div>
    </Show>
  );
}

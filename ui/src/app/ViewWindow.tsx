// A torn-off list view in a window of its own: the tab from the URL and one view of it.
import { Show, createEffect } from "solid-js";
import type { ControlConnection } from "../server/control";
import { serverTarget } from "../server/target";
import { createTabs } from "./tabs";
import { urlTab } from "./deviceProfile";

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
        <div class="view-window-title">
          {title()}
        </div>
        <div class="view-window-body" />
      </div>
    </Show>
  );
}

// A torn-off list view in a window of its own: the tab from the URL and one
// view of it, under a title bar with the dock button and the window buttons.
import { Show, createEffect, onCleanup, onMount } from "solid-js";
import type { ControlConnection } from "../control/control";
import { serverTarget } from "../link/target";
import { createTabs } from "../shell/tabs";
import { homePanel, urlTab } from "../shell/deviceProfile";
import { sendViewLink } from "../shell/viewLink";
import { closeCurrentWindow, desktopWindows, inDesktop, installDragRegion, windowButtons } from "../host";
import { panelTitle, renderSlot } from "../shell/panels";
import { createDocker, followUntilRelease, watchMoves, zoneUnderCursor } from "../shell/redock";
import { WorkspaceProvider } from "../viewmodel/context";
import { holdPresence } from "../shell/popupPresence";

export function ViewWindow(props: { control: ControlConnection; view: string }) {
  const tm = createTabs(props.control, serverTarget());
  const want = urlTab(location.search);
  const home = homePanel(location.search);
  const fromDrag = new URLSearchParams(location.search).get("tearoff") === "1";
  if (want) tm.openDevice(want.deviceId, want.attach, "close-window");
  const title = () => {
    const t = tm.activeTab();
    return t ? `${t.view.name} - ${panelTitle(props.view)}` : "";
  };
  createEffect(() => {
    if (title()) document.title = title();
  });
  const send = (body: Record<string, unknown>) => {
    const wsId = tm.activeTab()?.view.conn.workspaceId;
    if (typeof wsId === "number") sendViewLink(wsId, body);
  };
  const closeSoon = () => setTimeout(() => void closeCurrentWindow(), 120);
  // A browser popup has no opener: the main window learns that it lives, and closes it, this way.
  if (!inDesktop() && window.name.startsWith("quarvel-")) onCleanup(holdPresence(window.name, want?.attach ?? -1, () => void closeCurrentWindow()));
  onMount(() => onCleanup(installDragRegion()));
  if (inDesktop()) {
    const docker = createDocker({
      send,
      closeSoon,
      zone: zoneUnderCursor,
      geom: () => ({ rightW: 400, bottomH: 240 }),
      view: props.view,
    });
    onMount(() => {
      void (async () => {
        if (fromDrag && (await followUntilRelease(docker))) return;
        const stop = watchMoves(docker, await desktopWindows.outerPosition());
        onCleanup(stop);
      })();
    });
  }
  // The main window answers with its visible range and hidden decoders.
  createEffect(() => {
    const t = tm.activeTab();
    if (t && t.view.conn.connected()) send({ hello: true });
  });
  return (
    <Show when={tm.activeTab()}>
      {(t) => (
        <div class="app view-window" data-view={props.view} data-wsid={t().id}>
          <div class="view-window-title" data-drag-region>
            <span class="view-window-name" data-drag-region>
              {title()}
            </span>
            <button
              class="icon-btn view-dock"
              title={`Dock this view back into Quarvel (${home} panel)`}
              onClick={() => {
                send({ redockDrop: { view: props.view, zone: home } });
                closeSoon();
              }}
            >
              ⇲
            </button>
            <div class="win-buttons">
              <Show when={inDesktop()}>
                <button class="win-btn" title="Minimize" onClick={() => windowButtons.minimize()}>
                  ─
                </button>
                <button class="win-btn" title="Maximize" onClick={() => windowButtons.toggleMaximize()}>
                  □
                </button>
              </Show>
              <button class="win-btn win-close" title="Close" onClick={() => windowButtons.close()}>
                ✕
              </button>
            </div>
          </div>
          <div class="view-window-body view-host" data-view={props.view}>
            <WorkspaceProvider view={t().view}>{renderSlot(props.view, t().view)}</WorkspaceProvider>
          </div>
        </div>
      )}
    </Show>
  );
}

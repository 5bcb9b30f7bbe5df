// What the server keeps on the page's behalf: its autosave and proxy settings follow the page's,
// and the active tab's UI state goes to the server 1.5 s after its last change.
import { createEffect, onCleanup, type Accessor } from "solid-js";
import type { ControlConnection } from "../control/control";
import type { TabEntry } from "../shell/tabs";
import { settings, proxyPassword, proxyPasswordChanges } from "../settings/settings";
import { autosaveWanted, proxyWanted } from "../settings-dialog/serverSettings";

export function keepServerInStep(control: ControlConnection, activeTab: Accessor<TabEntry | undefined | null>): void {
  // Server-side settings kept in step with the page's.
  createEffect(() => {
    const want = autosaveWanted(settings().autosaveEnabled.get(), settings().autosaveIntervalMin.get(), settings().autosaveMaxMb.get());
    const have = control.autosave();
    if (want.enabled !== have.enabled || want.interval_s !== have.interval_s || want.max_mb !== have.max_mb)
      control.sendControl({ type: "set_autosave", ...want });
  });
  let lastPasswordSent = 0;
  createEffect(() => {
    const s = settings();
    const msg = proxyWanted(
      { mode: s.proxyMode.get(), host: s.proxyHost.get(), port: s.proxyPort.get(), user: s.proxyUser.get() },
      control.proxy(),
      proxyPasswordChanges(),
      lastPasswordSent,
      proxyPassword(),
    );
    if (msg) {
      lastPasswordSent = proxyPasswordChanges();
      control.sendControl({ type: "set_proxy", ...msg });
    }
  });

  // The UI state goes to the server 1.5 s after the last change; a change of names or of
  // the dock's settings within 0.2 s, whatever the settings, for the workspace's other tabs.
  let uiTimer: ReturnType<typeof setTimeout> | null = null;
  createEffect(() => {
    const t = activeTab();
    const text = t?.view.uiStateJson();
    const shared = t?.view.sharedUiState();
    const dirtyOnView = settings().dirtyOnView.get();
    const autosave = settings().autosaveEnabled.get();
    void text;
    // Not before the open was answered, nor while a file loads: the state the workspace keeps, or
    // the one the file brings, would be replaced.
    const ready = () => !!t && t.view.conn.isAnswered() && t.view.conn.workspaceId !== null && !t.view.conn.files.io();
    if (!t || !ready()) return;
    const sharedChanged = shared !== t.view.syncedShared;
    if (!(dirtyOnView || autosave || sharedChanged)) return;
    if (uiTimer) clearTimeout(uiTimer);
    uiTimer = setTimeout(() => ready() && t.view.pushUiState(dirtyOnView), sharedChanged ? 200 : 1500);
  });
  onCleanup(() => uiTimer && clearTimeout(uiTimer));
}

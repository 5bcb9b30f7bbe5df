// The application root of a main window: layout, tabs, the dialog stack and the root's actions.
import { For, Show, createEffect, createSignal, onCleanup, onMount } from "solid-js";
import { Home } from "./Home";
import { WorkspaceTab } from "./WorkspaceTab";
import { MismatchDialog, NoticeDialog, ServerDownDialog } from "./dialogs";
import { notice, setNotice } from "./notice";
import type { ControlConnection } from "../server/control";
import { LivenessWatcher } from "../server/liveness";
import { isRemote, serverTarget, wsUrl } from "../server/target";
import { invokeOr, inDesktop } from "../host";
import { settings, proxyPassword, proxyPasswordChanges } from "../settings/settings";
import { installShortcutDispatcher, registerAction } from "../settings/shortcuts";
import { countDeviceUse } from "../settings/history";
import { PROFILES, ProfileDevice } from "../devices/profiles";
import { WorkspaceConnection } from "../session/workspaceConnection";
import { WorkspaceView } from "../waveform/workspaceView";
import { autosaveWanted, proxyWanted } from "./serverSettings";

type TabEntry = { id: string; view: WorkspaceView };

export function App(props: { control: ControlConnection }) {
  const control = props.control;
  const target = serverTarget();
  const [tabs, setTabs] = createSignal<TabEntry[]>([]);
  const [active, setActive] = createSignal<string | null>(null);
  const [blocked, setBlocked] = createSignal("");
  const [, setSuggestedPort] = createSignal<number | null>(null);
  let tabCounter = 0;

  const refreshServerState = async () => {
    const s = await invokeOr<{ owned?: boolean; blocked?: string } | null>("server_state", undefined, null);
    setBlocked(typeof s?.blocked === "string" ? s.blocked : "");
  };
  const liveness = new LivenessWatcher(wsUrl(target), {
    onDown: (first) => {
      if (!inDesktop() || isRemote(target)) return;
      if (first) void invokeOr("restart_server", undefined, null);
      void refreshServerState();
    },
  });
  liveness.start();
  onCleanup(() => liveness.stop());

  const activeTab = () => tabs().find((t) => t.id === active()) ?? null;

  function openDevice(deviceId: string): void {
    const profile = PROFILES[deviceId];
    if (!profile) return;
    countDeviceUse(deviceId);
    const conn = new WorkspaceConnection(deviceId, new ProfileDevice(profile), wsUrl(target), null, false, null);
    const id = `tab${++tabCounter}`;
    const view = new WorkspaceView(id, profile.deviceName, conn);
    conn.onIoError = (op, message) => {
      if (message === "cancelled") return;
      const title = op === "busy" ? "Workspace in use" : op === "save" ? "Cannot save" : "Cannot open this file";
      setNotice({ title, message });
      // A workspace that could not be loaded has nothing to show.
      if (op === "load") closeTab(id);
    };
    conn.connect();
    setTabs((t) => [...t, { id, view }]);
    setActive(id);
  }

  function closeTab(id: string): void {
    const t = tabs().find((x) => x.id === id);
    t?.view.conn.close();
    setTabs((list) => list.filter((x) => x.id !== id));
    if (active() === id) setActive(tabs()[0]?.id ?? null);
  }

  // Server-side settings kept in step with the page's.
  createEffect(() => {
    const want = autosaveWanted(settings().autosaveEnabled.get(), settings().autosaveIntervalMin.get(), settings().autosaveMaxMb.get());
    const have = control.autosave[0]();
    if (want.enabled !== have.enabled || want.interval_s !== have.interval_s || want.max_mb !== have.max_mb)
      control.sendControl({ type: "set_autosave", ...want });
  });
  let lastPasswordSent = 0;
  createEffect(() => {
    const s = settings();
    const msg = proxyWanted(
      { mode: s.proxyMode.get(), host: s.proxyHost.get(), port: s.proxyPort.get(), user: s.proxyUser.get() },
      control.proxy[0](),
      proxyPasswordChanges(),
      lastPasswordSent,
      proxyPassword(),
    );
    if (msg) {
      lastPasswordSent = proxyPasswordChanges();
      control.sendControl({ type: "set_proxy", ...msg });
    }
  });

  // The UI state goes to the server 1.5 s after the last change.
  let uiTimer: ReturnType<typeof setTimeout> | null = null;
  createEffect(() => {
    const t = activeTab();
    const text = t?.view.uiStateJson();
    const dirtyOnView = settings().dirtyOnView.get();
    const autosave = settings().autosaveEnabled.get();
    void text;
    if (!t || !(dirtyOnView || autosave)) return;
    if (uiTimer) clearTimeout(uiTimer);
    uiTimer = setTimeout(() => t.view.pushUiState(dirtyOnView), 1500);
  });

  onMount(() => {
    const off = installShortcutDispatcher();
    onCleanup(off);
  });
  registerAction("ws.new", () => setActive(null));
  registerAction("view.miniview", () => settings().miniview.set(!settings().miniview.get()));

  return (
    <div class="app">
      <div class="tab-bar">
        <For each={tabs()}>
          {(t) => (
            <div class="tab" classList={{ active: t.id === active() }} onClick={() => setActive(t.id)}>
              <span>{t.view.name}</span>
              <button
                class="icon-btn"
                title="Close workspace"
                onClick={(e) => {
                  e.stopPropagation();
                  closeTab(t.id);
                }}
              >
                ✕
              </button>
            </div>
          )}
        </For>
      </div>
      <Show when={activeTab()} fallback={<Home onOpen={openDevice} />} keyed>
        {(t) => (
          <div class="main-row">
            <WorkspaceTab view={t.view} onWidth={() => {}} />
          </div>
        )}
      </Show>
      <Show when={notice()}>
        {(n) => <NoticeDialog title={n().title} message={n().message} onClose={() => setNotice(null)} />}
      </Show>
      <Show when={control.mismatch[0]() !== null}>
        <MismatchDialog theirs={control.mismatch[0]()!} />
      </Show>
      <Show when={liveness.serverUp[0]() === false}>
        <ServerDownDialog
          blocked={blocked()}
          onChangePort={async () => {
            // The settings dialog that offers this port comes later; the suggestion is kept for it.
            const port = await invokeOr<number>("free_port", { from: target.port }, 0);
            if (typeof port === "number" && port > 0) setSuggestedPort(port);
          }}
        />
      </Show>
    </div>
  );
}

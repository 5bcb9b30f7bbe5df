// The application root of a main window: layout, tabs, the dialog stack and the root's actions.
import { Show, createEffect, createMemo, createSignal, onCleanup, onMount } from "solid-js";
import { createTabs, type TabEntry } from "../shell/tabs";
import { urlTab } from "../shell/deviceProfile";
import { createWorkspaceOffers } from "./workspaceOffers";
import { guardQuit } from "./quitGuard";
import { CrashDialog } from "./CrashDialog";
import { RecoverDialog } from "./RecoverDialog";
import { ServerStoppedDialog } from "./ServerStoppedDialog";
import { FileAccessDialog } from "./FileAccessDialog";
import { PortDialog } from "./PortDialog";
import { TabJobDialogs } from "./JobDialogs";
import { registerRootActions } from "./rootActions";
import { lostMessage } from "./lostTexts";
import { recoverKey, sameRecovered, type Recovered } from "../shell/recoverTexts";
import { autosaveOf } from "../shell/stoppedTexts";
import { Home } from "../home/Home";
import { WorkspaceTab } from "./WorkspaceTab";
import { RunButton } from "../capture/setup/RunButton";
import { WorkspaceProvider } from "../viewmodel/context";
import { ConfirmDialog, MismatchDialog, NoticeDialog, ServerDownDialog, ServerRefusedDialog } from "../shell/dialogs";
import { OVERLAY_PROMPT, answerLegacy, answerOverlay, legacyPrompt, legacyPromptTexts, overlayPrompt } from "../files/savePrompts";
import { notice, setNotice } from "../shell/notice";
import type { ControlConnection } from "../control/control";
import { LivenessWatcher } from "../control/liveness";
import { isRemote, serverTarget, wsUrl } from "../link/target";
import { httpAnswers } from "../link/reach";
import { installDragRegion, invokeOr, inDesktop, onFilesDropped, startupFile } from "../host";
import { settings } from "../settings/settings";
import { installShortcutDispatcher, registerAction } from "../settings/shortcuts";
import { createDialogHost } from "../shell/dialogHost";
import { TabBar } from "../shell/TabBar";
import { TabStage } from "../shell/TabStage";
import { BottomPanel, DockColumn, RightDock } from "../shell/Dock";
import { ViewsCard } from "../shell/ViewsCard";
import { SnapHint, useRedockReceiver } from "../shell/SnapHint";
import { closeTabFlow } from "../shell/closeFlow";
import { closeEveryTearOff } from "../shell/tearoff";
import { tabDeviceState } from "../shell/deviceState";
import { renderDialogSlot, type DialogSlotKey } from "../shell/dialogSlots";
import { PromptHost } from "../kit/prompt";
import { FileMenu } from "../files/FileMenu";
import { openWorkspaceFile, realFileEnv, saveWorkspace, workspacePaths } from "../files/fileActions";
import { AboutDialog } from "../about/AboutDialog";
import "../shell/frame.css";
import "../kit/controls.css";
import { countDeviceUse } from "../settings/history";
import { keepServerInStep } from "./serverSync";
import { UpdateArea } from "../update/UpdateArea";
import { ScriptsProvider } from "../scripts/scriptsContext";
import { ScriptManagerHost } from "../scripts/ScriptManagerHost";
import { SettingsDialog } from "../settings-dialog/SettingsDialog";
import { requestScriptManager } from "../scripts/managerRequest";
import { provideSettingsOpener } from "../shell/settingsLink";

export function App(props: { control: ControlConnection }) {
  const control = props.control;
  const target = serverTarget();
  const [blocked, setBlocked] = createSignal("");
  const [suggestedPort, setSuggestedPort] = createSignal<number | null>(null);
  const [owned, setOwned] = createSignal(false);
  const [portDialog, setPortDialog] = createSignal(false);
  const dialogs = createDialogHost();
  const [crashClosed, setCrashClosed] = createSignal(false);
  // The autosaves answered in this page load, by recoverKey: those a later crash leaves are offered anew.
  const [answered, setAnswered] = createSignal<ReadonlySet<string>>(new Set());
  const answer = (rows: Recovered[]) => setAnswered((s) => new Set([...s, ...rows.map(recoverKey)]));
  // Unchanged while the server repeats its autosave state, so the rows shown keep their elements.
  const recovered = createMemo(() => control.autosave().recovered, [], { equals: sameRecovered });
  const offered = createMemo(() => recovered().filter((r) => !answered().has(recoverKey(r))), [], { equals: sameRecovered });
  const [crashSeen, setCrashSeen] = createSignal(false);
  const tm = createTabs(control, target);
  const { tabs, active, setActive, activeTab } = tm;
  const offers = createWorkspaceOffers(control, dialogs, tm);
  const { lookingHeadless, openHeadless } = offers;
  const booting = () =>
    new Set(
      control
        .hwDevices()
        .filter((d) => d.booting)
        .map((d) => d.serial),
    );
  const save = (t: TabEntry, saveAs = false) => saveWorkspace(t.view, saveAs);
  const closeFlow = (t: TabEntry) => closeTabFlow(t, { closeTab: tm.closeTab, save: (x) => save(x) });
  const openFile = (path?: string, name?: string) => openWorkspaceFile(tm, path, name, realFileEnv, activeTab()?.view.conn.files.fileState().path ?? null);
  const [about, setAbout] = createSignal(false);
  const [slotDialog, setSlotDialog] = createSignal<{ key: DialogSlotKey; filter?: string } | null>(null);
  const hw = () => new Set(control.hwDevices().map((d) => d.serial));
  const tabState = (t: TabEntry) =>
    tabDeviceState(
      { deviceId: t.deviceId, state: t.view.capture.captureState[0]() },
      tabs().map((x) => ({ deviceId: x.deviceId, state: x.view.capture.captureState[0]() })),
      hw(),
      booting(),
    );
  const redock = useRedockReceiver(tm);

  const refreshServerState = async () => {
    const s = await invokeOr<{ owned?: boolean; blocked?: string } | null>("server_state", undefined, null);
    setBlocked(typeof s?.blocked === "string" ? s.blocked : "");
    setOwned(s?.owned === true);
    return s;
  };
  const liveness = new LivenessWatcher(wsUrl(target), {
    onDown: (first) => {
      if (!inDesktop() || isRemote(target)) return;
      if (first) void invokeOr("restart_server", undefined, null);
      void refreshServerState();
    },
    // The desktop program's own origin is always let in: only a browser page can be refused for it.
    answersHttp: inDesktop() ? undefined : () => httpAnswers(target),
  });
  liveness.start();
  const serverDown = () => liveness.serverUp[0]() === false;
  onCleanup(() => liveness.stop());
  // Trying again: the desktop program's supervisor starts over (after a taken port or giving up,
  // setting the same target resets it), and the server is probed at once.
  const retryServer = () => {
    liveness.retry();
    if (!inDesktop() || isRemote(target)) return;
    const again = blocked() ? invokeOr("set_server_target", { addr: "", localPort: target.port }, null) : invokeOr("restart_server", undefined, null);
    void again.then(() => refreshServerState());
  };

  // The tab the URL asks for, else the server's running workspaces as a restore offer.
  const fromUrl = urlTab(location.search);
  if (fromUrl) tm.openDevice(fromUrl.deviceId, fromUrl.attach, "close-window");
  offers.offerAtStart(target, !fromUrl);

  void startupFile().then((path) => void (path && openFile(path)));
  // Dropped workspace files open side by side, none waiting for another.
  onCleanup(onFilesDropped((paths) => workspacePaths(paths).forEach((p) => void openFile(p))));

  guardQuit({ control, target, dialogs, tm, serverState: refreshServerState, save: (t) => save(t) });

  createEffect(() => {
    if (control.crash().crashes.length > 0) setCrashSeen(true);
  });

  keepServerInStep(control, activeTab);

  onMount(() => {
    const off = installShortcutDispatcher();
    const offDrag = installDragRegion();
    onCleanup(() => {
      off();
      offDrag();
    });
  });
  const openFlow = () => void openFile();
  registerRootActions({ activeTab, setActive, save, closeFlow, openFlow });
  const duplicate = () => {
    const t = activeTab();
    if (t) void tm.duplicate(t);
  };
  const openSettings = (at?: string) => {
    const port = suggestedPort();
    setSuggestedPort(null);
    dialogs.open("settings", () => (
      <SettingsDialog
        control={control}
        dialogs={dialogs}
        target={at}
        suggestedPort={port}
        server={{
          owned,
          blocked,
          serverUp: liveness.serverUp[0],
          refusesPage: liveness.refusesPage[0],
          refused: () => control.refused(),
          refresh: () => void refreshServerState(),
        }}
        onClose={() => dialogs.close("settings")}
        beforeSwitch={closeEveryTearOff}
      />
    ));
  };
  registerAction("ui.settings", () => openSettings());
  provideSettingsOpener(openSettings);
  if (new URLSearchParams(location.search).has("settings")) queueMicrotask(() => openSettings());

  return (
    <ScriptsProvider control={control} dialogs={dialogs}>
      <div class="app">
        <TabBar
          tabs={tabs()}
          look={(t) => ({
            name: t.view.conn.generation.previewShown() ? `${t.view.name} (preview)` : t.view.name,
            dirty: t.view.conn.files.fileState().dirty,
            path: t.view.conn.files.fileState().path,
            state: tabState(t),
          })}
          active={active()}
          onSelect={setActive}
          onClose={(id) => {
            const t = tm.byId(id);
            if (t) void closeFlow(t);
          }}
          onMove={tm.moveTab}
          fileMenu={
            <FileMenu
              current={activeTab()?.view ?? null}
              lookingHeadless={lookingHeadless()}
              onNew={() => setActive(null)}
              onOpen={openFlow}
              onSave={() => {
                const t = activeTab();
                if (t) void save(t);
              }}
              onSaveAs={() => {
                const t = activeTab();
                if (t) void save(t, true);
              }}
              onDuplicate={duplicate}
              onOpenRecent={(p) => void openFile(p)}
              onOpenHeadless={openHeadless}
            />
          }
          onScriptManager={() => requestScriptManager("all")}
          onSettings={() => openSettings()}
          onAbout={() => setAbout(true)}
        />
        <UpdateArea control={control} dialogs={dialogs} />
        <TabStage
          tabs={tabs()}
          active={activeTab() ?? null}
          fallback={
            <Home
              control={control}
              tabs={() => tabs().map((t) => ({ deviceId: t.deviceId, state: t.view.capture.captureState[0]() }))}
              onCreate={(c) => {
                countDeviceUse(c.id);
                if (c.kind === "hw") tm.openConnected(c.device);
                else tm.openDevice(c.id);
              }}
              onOpenFile={openFlow}
              onOpenRecent={(p) => void openFile(p)}
              onOpenHeadless={openHeadless}
              lookingHeadless={lookingHeadless()}
            />
          }
          render={(t, shown) => (
            <WorkspaceProvider view={t.view}>
              <div class="main-row" data-wsid={t.id}>
                <DockColumn tab={t} views={<ViewsCard tab={t} />} top={<RunButton view={t.view} deviceState={() => tabState(t)} shown={shown} />} />
                <WorkspaceTab view={t.view} shown={shown} below={<BottomPanel tab={t} />} />
                <RightDock tab={t} />
              </div>
            </WorkspaceProvider>
          )}
        />
        <SnapHint hint={redock.hint()} />
        <ScriptManagerHost activeView={() => activeTab()?.view ?? null} />
        <dialogs.View />
        <Show when={tm.lost().length > 0}>
          <NoticeDialog title="Workspaces no longer available" message={lostMessage(tm.lost())} onClose={() => tm.setLost([])} />
        </Show>
        {/* One at a time, none over the server-down dialog: what was lost first, with its autosaves; then the
            other autosaves; then the crash report. */}
        <Show when={!serverDown() && tm.stopped().length > 0}>
          <ServerStoppedDialog
            tabs={tm.stopped()}
            recovered={recovered()}
            onOpen={(r) => void openFile(r.path, r.device_name || undefined)}
            onClose={() => {
              answer(tm.stopped().flatMap((t) => autosaveOf(t.held, recovered()) ?? []));
              tm.setStopped([]);
            }}
          />
        </Show>
        <Show when={!serverDown() && offered().length > 0 && tm.stopped().length === 0}>
          <RecoverDialog
            rows={offered()}
            onOpen={(rows) => rows.forEach((r) => void openFile(r.path, r.device_name || undefined))}
            onDiscard={() => control.discardAutosaves()}
            onDone={() => answer(offered())}
          />
        </Show>
        <Show when={!serverDown() && settings().askCrashReport.get() && !crashClosed() && crashSeen() && tm.stopped().length === 0 && offered().length === 0}>
          <CrashDialog control={control} onDone={() => setCrashClosed(true)} />
        </Show>
        <Show when={control.fileAccessQueue()[0]} keyed>
          {(r) => <FileAccessDialog control={control} request={r} />}
        </Show>
        <Show when={activeTab()} keyed>
          {(t) => <TabJobDialogs view={t.view} />}
        </Show>
        <Show when={overlayPrompt()}>
          <ConfirmDialog {...OVERLAY_PROMPT} danger onAnswer={answerOverlay} />
        </Show>
        <Show when={legacyPrompt()}>{(p) => <ConfirmDialog {...legacyPromptTexts(p().path ?? "")} danger onAnswer={answerLegacy} />}</Show>
        <PromptHost />
        <Show when={about()}>
          <AboutDialog control={control} onClose={() => setAbout(false)} />
        </Show>
        <Show when={slotDialog()} keyed>
          {(d) => renderDialogSlot(d.key, { onClose: () => setSlotDialog(null), filter: d.filter })}
        </Show>
        <Show when={notice()}>{(n) => <NoticeDialog title={n().title} message={n().message} onClose={() => setNotice(null)} />}</Show>
        <Show when={portDialog()}>
          <PortDialog suggested={suggestedPort()} blocked={blocked()} owned={owned()} onClose={() => setPortDialog(false)} beforeSwitch={closeEveryTearOff} />
        </Show>
        <Show when={control.mismatch() !== null}>
          <MismatchDialog theirs={control.mismatch()!} />
        </Show>
        <Show when={!serverDown() && control.refused()}>
          <ServerRefusedDialog onSettings={() => openSettings(inDesktop() && !isRemote(target) ? "server.localPort" : "server.secret")} />
        </Show>
        <Show when={serverDown()}>
          <ServerDownDialog
            blocked={blocked()}
            refusesPage={liveness.refusesPage[0]()}
            onSettings={() => openSettings(isRemote(target) ? "server.remote" : "server.localPort")}
            onRetry={retryServer}
            retrying={liveness.retrying[0]()}
            onChangePort={async () => {
              const port = await invokeOr<number>("free_port", { from: target.port }, 0);
              if (typeof port === "number" && port > 0) setSuggestedPort(port);
              setPortDialog(true);
            }}
          />
        </Show>
      </div>
    </ScriptsProvider>
  );
}

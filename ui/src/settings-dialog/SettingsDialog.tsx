// The settings dialog: nine sections over staged copies, a search over every
// setting and shortcut, and a help panel for the settings with a preview.
import { For, Match, Show, Switch, createSignal, onCleanup, onMount, type JSX } from "solid-js";
import { CATALOGUE, SECTIONS, isSection, type Entry, type Section } from "./catalogue";
import { SearchBox } from "./SearchBox";
import { commitStaged, resetStaged, staged } from "./staged";
import type { SectionContext, ServerInfo } from "./context";
import { AppearanceSection, NavigationSection } from "./lookSections";
import { NetworkSection, ReportSection, UpdatesSection, WorkspaceSection } from "./simpleSections";
import { ScriptsSection, libraryChangePending } from "./ScriptsSection";
import { ServerSection } from "./ServerSection";
import { HelpPanel, hasPreview } from "./HelpPanel";
import { ShortcutEditor } from "../shell/ShortcutEditor";
import { useEscape } from "../kit/useEscape";
import { settings, proxyPassword, setProxyPassword } from "../settings/settings";
import type { ControlConnection } from "../control/control";
import { addressText, isRemote, serverTarget } from "../link/target";
import type { DialogHost } from "../shell/dialogHost";
import { ConfirmDialog } from "../shell/dialogs";
import { invokeOr } from "../host";
import "./settings.css";

export function openingSection(): Section {
  const fromUrl = new URLSearchParams(globalThis.location?.search ?? "").get("settings");
  if (isSection(fromUrl)) return fromUrl;
  const last = settings().lastSettingsTab.get();
  return isSection(last) ? last : "Appearance";
}

export function SettingsDialog(p: {
  control: ControlConnection;
  dialogs: DialogHost;
  server: ServerInfo;
  target?: string;
  suggestedPort?: number | null;
  onClose: () => void;
  /** Closes what must not outlive the server switch (the tear-off view windows). */
  beforeSwitch: () => void;
}) {
  const target = serverTarget();
  const s = staged();
  resetStaged();
  if (p.suggestedPort) s.localServerPort.set(p.suggestedPort);
  const [section, setSectionSig] = createSignal<Section>(openingSection());
  const [help, setHelp] = createSignal<string | null>(null);
  const [narrow, setNarrow] = createSignal(false);
  const [password, setPassword] = createSignal(proxyPassword());
  const [passwordTyped, setPasswordTyped] = createSignal(false);
  const [libraryTyped, setLibraryTyped] = createSignal<string | null>(null);
  const [libraryError, setLibraryError] = createSignal("");
  let body!: HTMLDivElement;
  let hitTimer: ReturnType<typeof setTimeout> | undefined;

  const close = () => {
    resetStaged();
    p.onClose();
  };
  useEscape(close);
  useEscape(
    () => setHelp(null),
    () => help() !== null,
  );

  onMount(() => {
    const mq = window.matchMedia("(max-width: 900px)");
    const put = () => setNarrow(mq.matches);
    put();
    mq.addEventListener("change", put);
    onCleanup(() => {
      mq.removeEventListener("change", put);
      clearTimeout(hitTimer);
    });
    if (p.target) {
      const e = CATALOGUE.find((x) => x.id === p.target);
      if (e) goTo(e);
    }
  });

  const setSection = (t: Section) => {
    if (t !== section()) setHelp(null);
    setSectionSig(t);
    settings().lastSettingsTab.set(t);
  };

  function goTo(e: Entry) {
    setSection(e.tab);
    requestAnimationFrame(() => {
      body.querySelectorAll(".set-hit").forEach((x) => x.classList.remove("set-hit"));
      const el = body.querySelector(`[data-set="${CSS.escape(e.id)}"]`) as HTMLElement | null;
      if (!el) return;
      el.scrollIntoView({ block: "center" });
      el.classList.add("set-hit");
      clearTimeout(hitTimer);
      hitTimer = setTimeout(() => el.classList.remove("set-hit"), 2200);
    });
  }

  const helpButton = (id: string): JSX.Element => (
    <Show when={!narrow() && hasPreview(id)}>
      <button
        class="icon-btn set-help"
        classList={{ active: help() === id }}
        title={help() === id ? "Close the help" : "What this does"}
        onClick={(e) => {
          e.stopPropagation();
          setHelp(help() === id ? null : id);
        }}
      >
        ?
      </button>
    </Show>
  );

  const ctx: SectionContext = {
    s,
    control: p.control,
    target,
    help: helpButton,
    password,
    setPassword: (t) => {
      setPassword(t);
      setPasswordTyped(true);
    },
    libraryTyped,
    setLibraryTyped,
    libraryError,
    server: p.server,
  };

  const commitAll = () => {
    if (passwordTyped()) setProxyPassword(password());
    commitStaged();
  };

  const changeLibrary = () => {
    const remote = isRemote(target);
    p.dialogs.open("library-confirm", () => (
      <ConfirmDialog
        title="Change the script library folder"
        message={
          remote
            ? `The folder is recorded on ${addressText(target)}, which has to be restarted before it reads the new one. This window cannot restart it.`
            : "Quarvel has to restart to read the new folder. Anything not saved is lost."
        }
        confirm={remote ? "Record the folder" : "Restart now"}
        cancel="Cancel"
        onAnswer={async (a) => {
          p.dialogs.close("library-confirm");
          if (a !== "confirm") return;
          const r = await p.control.scriptOperation({ type: "set_scripts_dir", path: (libraryTyped() ?? "").trim() });
          if (r.error) {
            setLibraryError(r.error);
            setSection("Scripts");
            return;
          }
          setLibraryError("");
          commitAll();
          if (remote) {
            setLibraryTyped(null);
            p.onClose();
          } else {
            await invokeOr("restart_app", undefined, null);
            // A page outside the desktop program cannot restart it: the folder is recorded
            // and the server reads it at its next start.
            p.onClose();
          }
        }}
      />
    ));
  };

  const ok = () => {
    if (libraryChangePending(p.control.libraryPinned(), libraryTyped(), p.control.libraryDir())) return changeLibrary();
    commitAll();
    p.onClose();
  };

  const onBodyClick = (e: MouseEvent) => {
    if (narrow()) return;
    const el = (e.target as HTMLElement).closest("[data-set]") as HTMLElement | null;
    const id = el?.dataset.set;
    if (id && hasPreview(id)) setHelp(id);
  };

  return (
    <div class="modal-backdrop" role="dialog" aria-label="Settings">
      <div class="settings-dialog settings-main" classList={{ "settings-wide": !narrow() }}>
        <div class="settings-head">
          <span>Settings</span>
          <SearchBox onGo={goTo} />
          <button class="icon-btn" title="Close" onClick={close}>
            ✕
          </button>
        </div>
        <div class="settings-tabs">
          <For each={SECTIONS}>
            {(t) => (
              <button class="settings-tab" classList={{ active: section() === t }} onClick={() => setSection(t)}>
                {t}
              </button>
            )}
          </For>
        </div>
        <div class="settings-columns">
          <div class="settings-body settings-section" ref={body} data-section={section()} onClick={onBodyClick}>
            <Switch>
              <Match when={section() === "Appearance"}>
                <AppearanceSection ctx={ctx} />
              </Match>
              <Match when={section() === "Navigation"}>
                <NavigationSection ctx={ctx} />
              </Match>
              <Match when={section() === "Network"}>
                <NetworkSection ctx={ctx} />
              </Match>
              <Match when={section() === "Report"}>
                <ReportSection ctx={ctx} />
              </Match>
              <Match when={section() === "Scripts"}>
                <ScriptsSection ctx={ctx} />
              </Match>
              <Match when={section() === "Server"}>
                <ServerSection ctx={ctx} beforeSwitch={p.beforeSwitch} />
              </Match>
              <Match when={section() === "Shortcuts"}>
                <ShortcutEditor />
              </Match>
              <Match when={section() === "Updates"}>
                <UpdatesSection ctx={ctx} />
              </Match>
              <Match when={section() === "Workspace"}>
                <WorkspaceSection ctx={ctx} />
              </Match>
            </Switch>
          </div>
          <Show when={!narrow() && help()} keyed>
            {(id) => <HelpPanel id={id} staged={s} onClose={() => setHelp(null)} />}
          </Show>
        </div>
        <div class="settings-foot">
          <button class="ghost-btn" onClick={close}>
            Cancel
          </button>
          <button class="ok-btn settings-ok" onClick={ok}>
            OK
          </button>
        </div>
      </div>
    </div>
  );
}

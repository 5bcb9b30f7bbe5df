// The update banner and the script banner under the tab bar of the main
// window; the update dialog opens through the root's dialog host. The check
// runs once per page start.
import { Show, createMemo, createSignal, onMount } from "solid-js";
import type { ControlConnection } from "../control/control";
import type { DialogHost } from "../shell/dialogHost";
import { PAGE_BUILD } from "../link/target";
import { settings } from "../settings/settings";
import { desktopUpdater, openExternalUrl } from "../host";
import { countScriptUpdates } from "../scripts";
import { requestScriptManager } from "../scripts";
import { UNKNOWN_INSTALL, checkForUpdate, manifestUrl, readInstallKind, type AvailableUpdate, type InstallKind } from "./manifest";
import { scriptBannerText } from "./texts";
import { UpdateDialog } from "./UpdateDialog";
import "./update.css";

const [available, setAvailable] = createSignal<{ update: AvailableUpdate; install: InstallKind } | null>(null);
/** The update found at this page's start, if any. */
export const availableUpdate = available;
const [checked, setChecked] = createSignal<"" | "current" | "available" | "failed">("");
/** How the update check of this page's start ended; empty while it has not. */
export const updateChecked = checked;

export function UpdateArea(props: { control: ControlConnection; dialogs: DialogHost }) {
  const [bannerHidden, setBannerHidden] = createSignal(false);
  const [scriptsHidden, setScriptsHidden] = createSignal(false);
  const updater = desktopUpdater();
  const openDialog = (a: { update: AvailableUpdate; install: InstallKind }) =>
    props.dialogs.open("update", () => (
      <UpdateDialog
        update={a.update}
        install={a.install}
        pageVersion={PAGE_BUILD.version}
        host={updater}
        onOpenDownloadPage={() => void openExternalUrl(settings().downloadPage.get())}
        onClose={() => props.dialogs.close("update")}
      />
    ));

  onMount(() => {
    if (!settings().checkAppUpdates.get()) return;
    void checkForUpdate({
      url: manifestUrl(settings().updateServer.get()),
      pageVersion: PAGE_BUILD.version,
      installKind: async () => (updater ? readInstallKind(await updater.installKind()) : UNKNOWN_INSTALL),
      platform: navigator.platform ?? "",
      userAgent: navigator.userAgent ?? "",
    }).then((check) => {
      if (check.outcome === "available") setAvailable({ update: check.update, install: check.install });
      setChecked(check.outcome);
    });
    if (settings().checkProtocolUpdates.get()) props.control.askOnlineScripts();
  });

  // Counted once, when both lists are first known.
  let counted: { stale: number; fresh: number } | null = null;
  const scriptCounts = createMemo(() => {
    if (counted) return counted;
    const installed = props.control.scripts();
    const online = props.control.onlineScripts();
    if (installed.length === 0 || online.length === 0) return null;
    counted = countScriptUpdates(installed, online);
    return counted;
  });
  const scriptText = () => {
    const c = scriptCounts();
    return c && settings().checkProtocolUpdates.get() && !scriptsHidden() ? scriptBannerText(c.stale, c.fresh) : null;
  };

  return (
    <>
      <Show when={!bannerHidden() && available()}>
        {(a) => (
          <div class="upd-banner" role="status">
            <span class="upd-banner-icon">⬆</span>
            <span>
              <b>Quarvel {a().update.version} is available</b>, you have {PAGE_BUILD.version}
            </span>
            <button class="ok-btn" onClick={() => openDialog(a())}>
              Update…
            </button>
            <button class="ghost-btn" onClick={() => setBannerHidden(true)}>
              Later
            </button>
            <button class="icon-btn" title="Hide until next start" onClick={() => setBannerHidden(true)}>
              ×
            </button>
          </div>
        )}
      </Show>
      <Show when={scriptText()}>
        {(t) => (
          <div class="upd-banner upd-script-banner" role="status">
            <span class="upd-banner-icon">⬆</span>
            <span>{t()}</span>
            <button
              class="ok-btn"
              onClick={() => {
                requestScriptManager((scriptCounts()?.stale ?? 0) > 0 ? "update" : "online");
                setScriptsHidden(true);
              }}
            >
              View…
            </button>
            <button class="ghost-btn" onClick={() => setScriptsHidden(true)}>
              Later
            </button>
            <button class="icon-btn" title="Hide until next start" onClick={() => setScriptsHidden(true)}>
              ×
            </button>
          </div>
        )}
      </Show>
    </>
  );
}

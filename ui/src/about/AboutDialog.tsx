// The About dialog: the builds of client and server, the server address and
// the environment, the maker's links, and the version details to copy.
import { Show, createSignal, onMount } from "solid-js";
import type { ControlConnection } from "../control/control";
import { PAGE_BUILD, addressText, isRemote, serverTarget } from "../link/target";
import { hostInfo, invokeOr, inDesktop, openExternalUrl, openPathWithSystem, thirdPartyNotices, type HostInfo } from "../host";
import { availableUpdate, updateChecked } from "../update";
import { useEscape } from "../kit/useEscape";
import { addressRow, differentBuilds, engineText, serverText, versionDetails, type ServerIdentity } from "./aboutTexts";
import { DOWNLOAD_PAGE, SCRIPT_LIBRARY, SDK_DOCS, WEBSITE } from "./links";

export function AboutDialog(props: { control: ControlConnection; onClose: () => void }) {
  const [info, setInfo] = createSignal<HostInfo>({ os: "", webview: "", framework: "" });
  const [appStarted, setAppStarted] = createSignal(false);
  const [notices, setNotices] = createSignal<string | null>(null);
  const [copied, setCopied] = createSignal(false);
  const target = serverTarget();
  onMount(() => {
    void hostInfo().then(setInfo);
    void invokeOr<{ owned?: boolean } | null>("server_state", undefined, null).then((s) => setAppStarted(s?.owned === true));
    if (inDesktop()) void thirdPartyNotices().then(setNotices);
  });
  useEscape(() => props.onClose());
  const server = (): ServerIdentity | null => {
    const id = props.control.identity();
    return id.version || id.commit ? id : null;
  };
  const address = () => addressRow(isRemote(target), addressText(target), appStarted());
  const copy = () =>
    navigator.clipboard
      .writeText(versionDetails({ client: PAGE_BUILD, server: server(), address: address(), info: info() }))
      .then(() => setCopied(true))
      .catch((e) => console.error("could not copy the version details:", e));
  const key = (e: KeyboardEvent) => {
    if (e.key === "Enter" && (e.target as HTMLElement).tagName !== "BUTTON") {
      e.preventDefault();
      props.onClose();
    }
  };
  return (
    <div class="modal-backdrop" role="dialog" aria-label="About" onKeyDown={key}>
      <div class="settings-dialog about-dialog" tabindex="-1" ref={(el) => queueMicrotask(() => el.focus())}>
        <div class="settings-head">
          <span>About</span>
          <button class="icon-btn" title="Close" onClick={() => props.onClose()}>
            ×
          </button>
        </div>
        <div class="settings-body">
          <div class="about-top">
            <img src="/favicon.png" alt="" width="48" height="48" />
            <div>
              <div class="about-name">{"Quarvel " + PAGE_BUILD.version}</div>
              <div class="about-by">Morvane</div>
              <Show when={updateChecked()}>
                <Show
                  when={availableUpdate()}
                  fallback={
                    updateChecked() === "failed" ? (
                      <div class="about-check-failed">the update check could not be made</div>
                    ) : (
                      <div class="about-uptodate">up to date</div>
                    )
                  }
                >
                  {(a) => (
                    <button class="ghost-btn about-update-btn" onClick={() => void openExternalUrl(DOWNLOAD_PAGE)}>
                      {"⬆ " + a().update.version + " available"}
                    </button>
                  )}
                </Show>
              </Show>
            </div>
          </div>
          <h3 class="about-h">Build</h3>
          <Row label="Client" value={`${PAGE_BUILD.commit} · ${PAGE_BUILD.date}`} />
          <Row label="Server" value={serverText(PAGE_BUILD, server())} />
          <Row label="Scripting API" value={server()?.script_api ? "v" + server()!.script_api : "-"} />
          <Row label="SDK" value={server()?.sdk || "-"} />
          <Show when={differentBuilds(PAGE_BUILD, server())}>
            <p class="hint-warn">The client and the server come from different builds: one of the two was not rebuilt.</p>
          </Show>
          <h3 class="about-h">Environment</h3>
          <Row label="Server address" value={address()} />
          <Show when={engineText(info())}>
            <Row label="Engine" value={engineText(info())} />
          </Show>
          <div class="about-links">
            <button class="about-link" onClick={() => void openExternalUrl(WEBSITE)}>
              Website
            </button>
            <button class="about-link" onClick={() => void openExternalUrl(SDK_DOCS)}>
              SDK documentation
            </button>
            <button class="about-link" onClick={() => void openExternalUrl(SCRIPT_LIBRARY)}>
              Script library
            </button>
            <Show when={notices()}>
              {(p) => (
                <button class="about-link" onClick={() => void openPathWithSystem(p())}>
                  Third-party licences
                </button>
              )}
            </Show>
          </div>
          <p class="about-legal">© 2026 Morvane. Quarvel is distributed under its licence agreement.</p>
        </div>
        <div class="settings-foot">
          <button class="ghost-btn" onClick={() => void copy()}>
            {copied() ? "Copied" : "Copy version details"}
          </button>
          <button class="ok-btn" onClick={() => props.onClose()}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}

function Row(props: { label: string; value: string }) {
  return (
    <div class="set-row">
      <span class="set-label">{props.label}</span>
      <span class="about-val">{props.value}</span>
    </div>
  );
}

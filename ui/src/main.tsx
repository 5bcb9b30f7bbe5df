// Page start-up: settings and theme, the control connection, error capture, then the root.
import { render } from "solid-js/web";
import { App } from "./app/App";
import { ViewWindow } from "./app/ViewWindow";
import { viewWindowKey } from "./shell/deviceProfile";
import { ControlConnection } from "./control/control";
import { loadConnectionSecret } from "./link/secret";
import { followDesktopServer, serverTarget, wsUrl } from "./link/target";
import { removeObsoleteSettings, settings } from "./settings/settings";
import { logConsole } from "./settings/history";
import { subscribeWindowLink } from "./settings/windowLink";
import { applyTheme, listenForThemeChanges } from "./theme/themes";
import { host, inDesktop, invokeOr } from "./host";
import { installTileStats } from "./waveform/tileStats";
import "./theme/style.css";
import { registerViews } from "./views/register";
import { registerDockCards } from "./annotate/dockCards";
import { registerScriptCards } from "./panels/scriptDock";
import { registerCaptureCards } from "./capture";
import { registerCaptureDialogs } from "./capture/registerDialogs";

removeObsoleteSettings();
applyTheme(settings().theme.get());
subscribeWindowLink();
listenForThemeChanges();

installTileStats();

const describe = (v: unknown): string => {
  if (v instanceof Error) return `${v.name}: ${v.message}${v.stack ? "\n" + v.stack : ""}`;
  if (typeof v === "string") return v;
  try {
    return JSON.stringify(v);
  } catch {
    return String(v);
  }
};
window.addEventListener("error", (e) => {
  const where = e.filename ? ` (${e.filename}:${e.lineno}:${e.colno})` : "";
  const stack = e.error instanceof Error && e.error.stack ? "\n" + e.error.stack : "";
  logConsole(`error ${e.message}${where}${stack}`.trimEnd());
});
window.addEventListener("unhandledrejection", (e) => logConsole(`unhandled rejection ${describe(e.reason)}`.trimEnd()));
const consoleError = console.error.bind(console);
console.error = (...args: unknown[]) => {
  logConsole("console.error " + args.map((a) => (typeof a === "string" ? a : describe(a))).join(" "));
  consoleError(...args);
};
document.addEventListener("contextmenu", (e) => e.preventDefault());

const viewKey = viewWindowKey(location.search);
const viewWindow = viewKey !== null;
const root = document.getElementById("root")!;
registerViews();
registerDockCards();
registerCaptureCards();
registerScriptCards();
void startPage();

/** The desktop program's word on its server comes first: the connection secret and the port its
 * local server listens on. Only then does anything connect or render. */
async function startPage(): Promise<void> {
  const state = inDesktop() ? await invokeOr<{ localPort?: unknown; secret?: unknown } | null>("server_state", undefined, null) : null;
  // A page in a browser runs no server: its port setting is the port it connects to.
  followDesktopServer(inDesktop() ? state?.localPort : serverTarget().port);
  const control = new ControlConnection(wsUrl(serverTarget()));
  // The first connection already presents the server's connection secret.
  void loadConnectionSecret(inDesktop() ? state : undefined).finally(() => control.connect());
  registerCaptureDialogs(() => control.hwDevices());
  render(() => (viewKey ? <ViewWindow control={control} view={viewKey} /> : <App control={control} />), root);
  if (host() && !viewWindow) showOnce();
}

function showOnce(): void {
  let shown = false;
  const show = () => {
    if (shown) return;
    shown = true;
    host()!
      .showWindow()
      .catch((e) => console.error("could not show the window:", e));
  };
  requestAnimationFrame(show);
  setTimeout(show, 200);
}

// Every persisted page setting with its default.
import { createSignal } from "solid-js";
import { persistedSetting, stagedSetting, type Setting } from "./persisted";
import { SETTINGS_PREFIX, readRaw, removeRaw } from "./storage";

export type WheelMod = "none" | "ctrl" | "shift" | "alt";
export type WheelSetting = { hscroll: WheelMod; hzoom: WheelMod; vscroll: WheelMod };
export type CursorField = { id: string; on: boolean };
export type RemoteServer = { id: string; name: string; host: string; port: number };

export const CURSOR_FIELDS: ReadonlyArray<{ id: string; label: string; sample: string; on: boolean }> = [
  { id: "time", label: "Time", sample: "t=0.001 204 s", on: true },
  { id: "sample", label: "Sample number", sample: "120 400 Sa", on: false },
  { id: "channel", label: "Hovered channel", sample: "CH3 (SCL)", on: false },
  { id: "level", label: "Logic level", sample: "lvl=1", on: false },
  { id: "freq", label: "Frequency", sample: "F=1.2 kHz", on: true },
  { id: "period", label: "Period", sample: "T=833.3 µs", on: false },
  { id: "pulse", label: "Pulse width and level", sample: "high 412 µs", on: false },
  { id: "duty", label: "Duty cycle", sample: "duty 33 %", on: false },
];

/** Unknown and repeated ids dropped, missing fields appended with their defaults. */
export function normaliseCursorFields(stored: unknown): CursorField[] {
  const out: CursorField[] = [];
  const seen = new Set<string>();
  if (Array.isArray(stored)) {
    for (const e of stored) {
      const id = e && typeof e === "object" ? (e as { id?: unknown }).id : undefined;
      if (typeof id !== "string" || seen.has(id) || !CURSOR_FIELDS.some((f) => f.id === id)) continue;
      seen.add(id);
      out.push({ id, on: (e as { on?: unknown }).on === true });
    }
  }
  for (const f of CURSOR_FIELDS) if (!seen.has(f.id)) out.push({ id: f.id, on: f.on });
  return out;
}

export function toggleCursorField(list: CursorField[], id: string): CursorField[] {
  return list.map((f) => (f.id === id ? { id: f.id, on: !f.on } : f));
}

export function moveCursorField(list: CursorField[], from: number, to: number): CursorField[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list;
  const out = list.slice();
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

export function newId(): string {
  let tail = "";
  for (let i = 0; i < 6; i++) tail += Math.floor(Math.random() * 36).toString(36);
  return Date.now().toString(36) + tail;
}

function storedTargetHost(): string {
  return (readRaw(SETTINGS_PREFIX + "serverHost") ?? readRaw(SETTINGS_PREFIX + "daemonHost") ?? "").trim();
}

function storedTargetPort(): number {
  const n = Number(readRaw(SETTINGS_PREFIX + "serverPort") ?? readRaw(SETTINGS_PREFIX + "daemonPort") ?? "");
  return Number.isFinite(n) && n > 0 ? Math.trunc(n) : 4911;
}

function defaultRemoteServers(): RemoteServer[] {
  const host = storedTargetHost();
  return host ? [{ id: newId(), name: host, host, port: storedTargetPort() }] : [];
}

/** Settings left by earlier versions. */
export function removeObsoleteSettings(): void {
  for (const name of ["proxyEnabled", "proxyPass", "homeDemoOpen"]) removeRaw(SETTINGS_PREFIX + name);
}

function miniviewOverride(): boolean | undefined {
  try {
    const p = new URLSearchParams(globalThis.location?.search ?? "");
    return p.has("mini") ? p.get("mini") === "1" : undefined;
  } catch {
    return undefined;
  }
}

export type Settings = ReturnType<typeof makeSettings>;

function makeSettings() {
  return {
    theme: persistedSetting("theme", "dark"),
    printerFriendly: persistedSetting("printerFriendly", false),
    wheel: persistedSetting<WheelSetting>("wheel", { hscroll: "none", hzoom: "ctrl", vscroll: "shift" }),
    dblClickMove: persistedSetting("dblClickMove", "center"),
    jumpToStartOnRun: persistedSetting("jumpToStartOnRun", false),
    rubberBandEnds: persistedSetting("rubberBandEnds", true),
    rowDragMotion: persistedSetting("rowDragMotion", "glide"),
    miniview: persistedSetting("miniview", false, { override: miniviewOverride() }),
    filledWaveform: persistedSetting("filledWaveform", false),
    hoverDurations: persistedSetting("hoverDurations", "next"),
    cursorFields: persistedSetting<CursorField[]>("cursorFields", normaliseCursorFields([]), {
      normalise: normaliseCursorFields,
    }),
    lastSettingsTab: persistedSetting("lastSettingsTab", ""),
    checkAppUpdates: persistedSetting("checkAppUpdates", true),
    checkProtocolUpdates: persistedSetting("checkProtocolUpdates", true),
    updateServer: persistedSetting("updateServer", "https://downloads.quarvel.example"),
    downloadPage: persistedSetting("downloadPage", "https://downloads.quarvel.example/quarvel/download"),
    useVscode: persistedSetting("useVscode", true),
    scriptEditorPath: persistedSetting("scriptEditorPath", ""),
    proxyMode: persistedSetting("proxyMode", "system"),
    proxyHost: persistedSetting("proxyHost", ""),
    proxyPort: persistedSetting("proxyPort", 0),
    proxyUser: persistedSetting("proxyUser", ""),
    askCrashReport: persistedSetting("askCrashReport", true),
    dirtyOnView: persistedSetting("dirtyOnView", false),
    autosaveEnabled: persistedSetting("autosaveEnabled", false),
    autosaveIntervalMin: persistedSetting("autosaveIntervalMin", 5),
    autosaveMaxMb: persistedSetting("autosaveMaxMb", 512),
    localServerPort: persistedSetting("localServerPort", 4911, { legacy: "localDaemonPort" }),
    remoteServers: persistedSetting<RemoteServer[]>("remoteServers", defaultRemoteServers()),
    pickServerAtStartup: persistedSetting("pickServerAtStartup", true),
  };
}

let current: Settings | null = null;

/** The page's settings, read once per page load. */
export function settings(): Settings {
  if (!current) current = makeSettings();
  return current;
}

/** Forgets the settings so the next call reads storage again (tests). */
export function resetSettingsForTest(): void {
  current = null;
}

// The proxy password lives only in this signal; it is never written to storage.
const [proxyPassword, setProxyPasswordSignal] = createSignal("");
const [proxyPasswordChanges, setProxyPasswordChanges] = createSignal(0);
export { proxyPassword, proxyPasswordChanges };
export function setProxyPassword(text: string): void {
  setProxyPasswordSignal(text);
  setProxyPasswordChanges((n) => n + 1);
}

/** Staged copies of the settings the dialog edits, in commit order after shortcuts and theme. */
export function stageSettings(s: Settings, themeSetter: (id: string) => void, printerSetter: (on: boolean) => void) {
  const stage = <T>(x: Setting<T>, setter?: (v: T) => void) => stagedSetting(x.get, setter ?? x.set);
  return {
    theme: stage(s.theme, themeSetter),
    checkAppUpdates: stage(s.checkAppUpdates),
    checkProtocolUpdates: stage(s.checkProtocolUpdates),
    askCrashReport: stage(s.askCrashReport),
    wheel: stage(s.wheel),
    dblClickMove: stage(s.dblClickMove),
    rowDragMotion: stage(s.rowDragMotion),
    jumpToStartOnRun: stage(s.jumpToStartOnRun),
    rubberBandEnds: stage(s.rubberBandEnds),
    miniview: stage(s.miniview),
    filledWaveform: stage(s.filledWaveform),
    hoverDurations: stage(s.hoverDurations),
    printerFriendly: stage(s.printerFriendly, printerSetter),
    cursorFields: stage(s.cursorFields),
    proxyMode: stage(s.proxyMode),
    proxyHost: stage(s.proxyHost),
    proxyPort: stage(s.proxyPort),
    proxyUser: stage(s.proxyUser),
    dirtyOnView: stage(s.dirtyOnView),
    autosaveEnabled: stage(s.autosaveEnabled),
    autosaveIntervalMin: stage(s.autosaveIntervalMin),
    autosaveMaxMb: stage(s.autosaveMaxMb),
    useVscode: stage(s.useVscode),
    scriptEditorPath: stage(s.scriptEditorPath),
    localServerPort: stage(s.localServerPort),
    remoteServers: stage(s.remoteServers),
    pickServerAtStartup: stage(s.pickServerAtStartup),
  };
}

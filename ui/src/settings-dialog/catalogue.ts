// Every setting the dialog shows, for the search, the help panel and for callers that open it at one.
import { ACTIONS } from "../settings/shortcuts";

export const SECTIONS = ["Appearance", "Navigation", "Network", "Report", "Scripts", "Server", "Shortcuts", "Updates", "Workspace"] as const;
export type Section = (typeof SECTIONS)[number];

export type Entry = { id: string; tab: Section; label: string; keywords: string; blurb?: string };

const e = (id: string, tab: Section, label: string, keywords: string, blurb?: string): Entry => ({ id, tab, label, keywords, blurb });

export const SETTING_ENTRIES: ReadonlyArray<Entry> = [
  e("updates.app", "Updates", "Always check for software updates at startup", "version release upgrade new"),
  e("updates.protocol", "Updates", "Always check for protocol updates at startup", "decoder script catalogue version"),
  e("scripts.vscode", "Scripts", "Use VS Code as the default script editor", "visual studio code plugin javascript"),
  e("scripts.editor", "Scripts", "Editor to use instead", "script editor path external program"),
  e("scripts.library", "Scripts", "Script library folder", "decoders installed path directory"),
  e(
    "scripts.libraryDir",
    "Scripts",
    "Folder the scripts are read from",
    "library path directory move share decoders",
    "The server reads this folder once when it starts, so OK asks to restart before it changes. Left empty it is the folder Quarvel v3 uses, shared on purpose: both versions install from the same catalogue.",
  ),
  e("scripts.libraryActions", "Scripts", "Browse for or open the script library folder", "explorer directory pick"),
  e("workspace.dirtyOnView", "Workspace", "Moving the view counts as a change", "unsaved modified asterisk dirty zoom scroll layout"),
  e("workspace.autosave", "Workspace", "Autosave changed workspaces in the background", "recovery backup crash"),
  e("workspace.autosaveLimits", "Workspace", "Autosave interval and size limit", "every minutes skip above megabytes"),
  e("workspace.autosaveFolder", "Workspace", "Open autosave folder", "recovery path directory"),
  e("server.localPort", "Server", "Port of the server on this computer", "local server listen 4911 localhost"),
  e("server.remote", "Server", "Remote servers", "add configuration ip host address port another computer machine connect"),
  e("server.startup", "Server", "Look for remote servers at start-up", "launch offer choose pick reachable available"),
  e("server.secret", "Server", "Connection secret", "connection-secret key token refused paste browser data folder"),
  e("network.proxy", "Network", "Proxy", "system manual direct downloads internet"),
  e("network.proxyFields", "Network", "Proxy host, port and credentials", "username password authentication server"),
  e(
    "appearance.theme",
    "Appearance",
    "Theme colours",
    "dark light palette",
    "The demo shows the theme being tried; it is applied to the interface when you press OK.",
  ),
  e("appearance.printer", "Appearance", "Printer friendly: draw the waveform on white", "print paper white report screenshot export light"),
  e("appearance.filled", "Appearance", "Filled display: tint the area under high levels", "waveform style lines classic"),
  e("appearance.hover", "Appearance", "Edge-to-edge durations on hover", "waveform measure interval time arrow"),
  e(
    "appearance.cursorReadout",
    "Appearance",
    "Cursor readout: what the status bar shows under the pointer",
    "chip status bar time frequency period duty level sample channel",
    "The fields are shown in the order of the list, and dragging one moves it. The readout's own right-click menu ticks the same boxes.",
  ),
  e(
    "navigation.wheel",
    "Navigation",
    "Mouse wheel",
    "scroll zoom channels modifier ctrl shift alt",
    "Each action needs a distinct modifier. On conflict, zoom wins over vertical scroll, then horizontal scroll.",
  ),
  e("navigation.wheel.hscroll", "Navigation", "Mouse wheel: horizontal scroll", "ctrl shift alt modifier pan"),
  e("navigation.wheel.hzoom", "Navigation", "Mouse wheel: horizontal zoom", "ctrl shift alt modifier"),
  e("navigation.wheel.vscroll", "Navigation", "Mouse wheel: vertical scroll", "ctrl shift alt modifier channels"),
  e("navigation.dblclick", "Navigation", "Double-click on an item", "raw hex packet marker measurement timeblock view jump center centre zoom"),
  e("navigation.miniview", "Navigation", "Show the acquisition miniview instead of the scrollbar", "overview minimap waveform"),
  e("navigation.jump", "Navigation", "Jump to the beginning at start", "capture run view first sample"),
  e("navigation.rubber", "Navigation", "Rubber band at capture ends", "drag spring bounce waveform"),
  e(
    "navigation.rowdrag",
    "Navigation",
    "Moving a channel up or down",
    "drag reorder order rows header column swap glide follow pointer animation",
    "Only the movement differs: the channel lands in the same place either way, and either sample can be dragged by hand.",
  ),
  e("report.ask", "Report", "Tell me about a crash at the next start-up", "crash report log"),
  e("report.actions", "Report", "Copy or send a crash report", "morvane support clipboard log folder backtrace"),
];

export const CATALOGUE: ReadonlyArray<Entry> = [
  ...SETTING_ENTRIES,
  ...ACTIONS.map((a) => e("shortcut:" + a.id, "Shortcuts", a.label, "shortcut key binding combination " + a.group)),
];

export function isSection(s: string | null | undefined): s is Section {
  return !!s && (SECTIONS as ReadonlyArray<string>).includes(s);
}

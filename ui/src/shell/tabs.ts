// The open workspace tabs of a window and the ways a tab comes to be.
import { createSignal } from "solid-js";
import type { ControlConnection, HwDevice } from "../control/control";
import { wsUrl, type ServerTarget } from "../link/target";
import { WorkspaceConnection } from "../session/workspaceConnection";
import { WorkspaceView } from "../viewmodel/workspaceView";
import { closeCurrentWindow } from "../host";
import { setNotice } from "./notice";
import { fileTabName } from "./deviceProfile";
import { PROFILES, ProfileDevice } from "../devices/profiles";
import { onViewLink, sendViewLink } from "./viewLink";
import { applyViewLink } from "./viewLinkReceive";
import { DockModel } from "./dockModel";
import type { StoppedTab } from "./stoppedTexts";
import { demoRow, hwTabName, serialModel, uniqueName } from "./devices";

export type TabEntry = {
  /** Page-local, from a counter that only grows: names the tab in the DOM and in tear-off keys. */
  id: number;
  deviceId: string;
  view: WorkspaceView;
  joined: boolean;
  dock: DockModel;
};
/** What a lost attachment does: the view window closes, the main window drops the tab. */
export type AttachMode = "close-window" | "drop-tab";

/** The profile of a device id: a demo id's row, or the model a serial names; null for anything else. */
export function profileFor(deviceId: string, displayName?: string): { profile: ProfileDevice; name: string } | null {
  if (deviceId.startsWith("hw:")) {
    const serial = deviceId.slice(3);
    const label = serialModel(serial).toUpperCase();
    const p = PROFILES[serialModel(serial)] ?? PROFILES.egret;
    return { profile: new ProfileDevice(p, displayName || `${label} (sn ${serial})`), name: hwTabName(serial) };
  }
  const row = demoRow(deviceId);
  if (!row || !PROFILES[deviceId]) return null;
  return { profile: new ProfileDevice(PROFILES[deviceId], displayName), name: row.label };
}

/** A new window of the same workspace asks: the visible range and hidden decoders go back, when there are any. */
function answerHello(view: WorkspaceView, wsId: number): void {
  const vp = view.viewport.current[0]();
  const range = [Math.round(vp.first), Math.round(vp.first + view.viewport.viewWidth * vp.spp)];
  const hidden = [...view.conn.decoders.hiddenDecoders()];
  const body: Record<string, unknown> = {};
  if (range[1] > range[0]) body.range = range;
  if (hidden.length > 0) body.hidden = hidden;
  if (Object.keys(body).length > 0) sendViewLink(wsId, body);
}

export function createTabs(control: ControlConnection, target: ServerTarget, hooks: { beforeClose?: (t: TabEntry) => void } = {}) {
  const [tabs, setTabs] = createSignal<TabEntry[]>([]);
  const [active, setActive] = createSignal<number | null>(null);
  const [lost, setLost] = createSignal<string[]>([]);
  const [stopped, setStopped] = createSignal<StoppedTab[]>([]);
  let counter = 0;
  const stopCaps = new Map<number, () => void>();

  const activeTab = () => tabs().find((t) => t.id === active()) ?? null;
  const byId = (id: number) => tabs().find((t) => t.id === id) ?? null;

  // Other windows of the same workspaces keep selection and view in step.
  onViewLink((msg) => {
    for (const t of tabs()) {
      if (typeof msg.wsId !== "number" || t.view.conn.workspaceId !== msg.wsId) continue;
      applyViewLink(t.view, msg);
      if (msg.hello === true) answerHello(t.view, msg.wsId);
    }
  });

  function add(conn: WorkspaceConnection, wanted: string, joined: boolean): TabEntry {
    const id = counter++;
    const name = uniqueName(
      wanted,
      tabs().map((t) => t.view.name),
    );
    const view = new WorkspaceView(String(id), name, conn);
    conn.device.adoptCapabilities(control.cachedCapabilities(conn.deviceId));
    stopCaps.set(
      id,
      control.watchCapabilities(conn.deviceId, (c) => conn.device.adoptCapabilities(c)),
    );
    conn.files.onIoError = (op, message) => {
      if (message === "cancelled") return;
      const title = op === "busy" ? "Workspace in use" : op === "save" ? "Cannot save" : "Cannot open this file";
      setNotice({ title, message });
      // A workspace that could not be loaded has nothing to show.
      if (op === "load") closeTab(id);
    };
    // Told once: the next failures are only log lines, until an autosave works again.
    conn.log.onAutosaveFailed = (reason) =>
      setNotice({
        title: "Autosave failed",
        message: `The workspace "${view.name}" could not be autosaved: ${reason}. Its changes are still open here; save it to a file to keep them. Further failures are only written to the log until an autosave works again.`,
      });
    const entry: TabEntry = { id, deviceId: conn.deviceId, view, joined, dock: new DockModel() };
    // The server went away and came back without it: the tab goes on with the new workspace it got.
    conn.onWorkspaceGone = (held) => setStopped((l) => [...l, { name: view.name, held, dropped: false }]);
    // A workspace opened from a file that gets a connected device: the tab now belongs to that device.
    conn.device.onDeviceAttached = (device) => {
      if (!device) return;
      setTabs((list) => list.map((t) => (t.id === id ? { ...t, deviceId: device } : t)));
      stopCaps.get(id)?.();
      stopCaps.set(
        id,
        control.watchCapabilities(device, (c) => conn.device.adoptCapabilities(c)),
      );
    };
    conn.connect();
    setTabs((t) => [...t, entry]);
    setActive(id);
    return entry;
  }

  /** A device tab: a connected device that already has a tab is activated instead, unless a workspace id is given. */
  function openDevice(deviceId: string, attach: number | null = null, mode: AttachMode = "close-window", joined = false): TabEntry | null {
    if (attach === null && deviceId.startsWith("hw:")) {
      const same = tabs().find((t) => t.deviceId === deviceId);
      if (same) {
        setActive(same.id);
        return same;
      }
    }
    const p = profileFor(deviceId);
    if (!p) return null;
    const strict = attach !== null && mode === "drop-tab";
    const conn = new WorkspaceConnection(deviceId, p.profile, wsUrl(target), attach, strict, null);
    const entry = add(conn, p.name, joined);
    if (attach !== null) {
      conn.onAttachLost = () => {
        if (mode === "close-window") return void closeCurrentWindow();
        closeTab(entry.id, !entry.joined);
        setLost((l) => [...l, p.profile.profile.deviceName]);
      };
      conn.onWorkspaceGone = (held) => {
        if (mode === "close-window") return void closeCurrentWindow();
        // Only attached, it has no workspace left; nothing is left on the server to close either.
        closeTab(entry.id, false);
        setStopped((l) => [...l, { name: entry.view.name, held, dropped: true }]);
      };
    }
    return entry;
  }

  /** A connected device of the home page's list: named after its description. */
  function openConnected(d: HwDevice): TabEntry | null {
    const model = d.model && PROFILES[d.model] ? d.model : serialModel(d.serial);
    const profile = new ProfileDevice(PROFILES[model] ?? PROFILES.egret, `${d.description} (sn ${d.serial})`);
    const conn = new WorkspaceConnection("hw:" + d.serial, profile, wsUrl(target), null, false, null);
    return add(conn, `${d.description} #${d.serial.slice(-6)}`, false);
  }

  /** Opens a workspace file; resolves with an error text, or null. */
  async function openFile(path: string, name?: string): Promise<string | null> {
    const same = tabs().find(
      (t) => t.view.conn.filePath?.toLowerCase() === path.toLowerCase() || t.view.conn.files.fileState().path?.toLowerCase() === path.toLowerCase(),
    );
    if (same) {
      setActive(same.id);
      return null;
    }
    const probe = await control.probeFile(path);
    if (probe.error) return probe.error;
    const device = probe.device;
    const p = device.startsWith("hw:") ? profileFor(device, probe.device_name || undefined) : profileFor(device);
    if (!p) return `unknown device "${device}" in this file`;
    add(new WorkspaceConnection(device, p.profile, wsUrl(target), null, false, path), name ?? fileTabName(path), false);
    return null;
  }

  /** A copy of the tab's workspace in a new tab; null when the server made none. */
  async function duplicate(t: TabEntry): Promise<TabEntry | null> {
    const id = await t.view.conn.files.duplicateWorkspace();
    return id === null ? null : openDevice(t.deviceId, id, "drop-tab");
  }

  function closeTab(id: number, onServer?: boolean): void {
    const list = tabs();
    const i = list.findIndex((x) => x.id === id);
    if (i < 0) return;
    const t = list[i];
    hooks.beforeClose?.(t);
    stopCaps.get(id)?.();
    stopCaps.delete(id);
    t.view.release();
    t.view.conn.close(onServer ?? !t.joined);
    const rest = list.filter((x) => x.id !== id);
    setTabs(rest);
    if (active() === id) setActive(rest[Math.min(i, rest.length - 1)]?.id ?? null);
  }

  /** Moves a tab to another index (tab dragging). */
  function moveTab(id: number, to: number): void {
    const list = [...tabs()];
    const from = list.findIndex((t) => t.id === id);
    if (from < 0 || from === to || to < 0 || to >= list.length) return;
    const [t] = list.splice(from, 1);
    list.splice(to, 0, t);
    setTabs(list);
  }

  return { tabs, active, setActive, activeTab, byId, lost, setLost, stopped, setStopped, openDevice, openConnected, openFile, duplicate, closeTab, moveTab };
}

export type Tabs = ReturnType<typeof createTabs>;

// The open workspace tabs of a window and the ways a tab comes to be.
import { createSignal } from "solid-js";
import type { ControlConnection } from "../server/control";
import { wsUrl, type ServerTarget } from "../server/target";
import { WorkspaceConnection } from "../session/workspaceConnection";
import { WorkspaceView } from "../waveform/workspaceView";
import { closeCurrentWindow } from "../host";
import { setNotice } from "./notice";
import { deviceProfile, fileTabName } from "./deviceProfile";
import { onViewLink } from "./viewLink";
import { applyViewLink } from "./viewLinkReceive";

export type TabEntry = { id: string; view: WorkspaceView; joined: boolean };
/** What a lost attachment does: the view window closes, the main window drops the tab. */
export type AttachMode = "close-window" | "drop-tab";

export function createTabs(control: ControlConnection, target: ServerTarget) {
  const [tabs, setTabs] = createSignal<TabEntry[]>([]);
  const [active, setActive] = createSignal<string | null>(null);
  const [lost, setLost] = createSignal<string[]>([]);
  let counter = 0;

  const activeTab = () => tabs().find((t) => t.id === active()) ?? null;

  // Other windows of the same workspaces keep selection and view in step.
  onViewLink((msg) => {
    for (const t of tabs()) if (typeof msg.wsId === "number" && t.view.conn.workspaceId === msg.wsId) applyViewLink(t.view, msg);
  });

  function add(conn: WorkspaceConnection, name: string, joined: boolean): TabEntry {
    const id = `tab${++counter}`;
    const view = new WorkspaceView(id, name, conn);
    conn.adoptCapabilities(control.cachedCapabilities(conn.deviceId));
    void control.deviceCapabilities(conn.deviceId).then((c) => conn.adoptCapabilities(c));
    conn.onIoError = (op, message) => {
      if (message === "cancelled") return;
      const title = op === "busy" ? "Workspace in use" : op === "save" ? "Cannot save" : "Cannot open this file";
      setNotice({ title, message });
      // A workspace that could not be loaded has nothing to show.
      if (op === "load") closeTab(id);
    };
    const entry = { id, view, joined };
    conn.connect();
    setTabs((t) => [...t, entry]);
    setActive(id);
    return entry;
  }

  function openDevice(deviceId: string, attach: number | null = null, mode: AttachMode = "drop-tab", joined = false): TabEntry | null {
    const profile = deviceProfile(deviceId, control.hwDevices());
    if (!profile) {
      setNotice({ title: "Cannot open this workspace", message: `unknown device "${deviceId}"` });
      return null;
    }
    const strict = attach !== null && mode === "drop-tab";
    const conn = new WorkspaceConnection(deviceId, profile, wsUrl(target), attach, strict, null);
    const entry = add(conn, profile.profile.deviceName, joined);
    if (attach !== null)
      conn.onAttachLost = () => {
        if (mode === "close-window") return void closeCurrentWindow();
        closeTab(entry.id, !entry.joined);
        setLost((l) => [...l, profile.profile.deviceName]);
      };
    return entry;
  }

  /** Opens a workspace file; resolves with an error text, or null. */
  async function openFile(path: string, name?: string): Promise<string | null> {
    const same = tabs().find((t) => t.view.conn.filePath?.toLowerCase() === path.toLowerCase());
    if (same) {
      setActive(same.id);
      return null;
    }
    const probe = await control.probeFile(path);
    if (probe.error) return String(probe.error);
    const device = String(probe.device);
    const profile = deviceProfile(device, control.hwDevices(), String(probe.deviceName || ""));
    if (!profile) return `unknown device "${device}" in this file`;
    add(new WorkspaceConnection(device, profile, wsUrl(target), null, false, path), name ?? fileTabName(path), false);
    return null;
  }

  function closeTab(id: string, onServer?: boolean): void {
    const list = tabs();
    const i = list.findIndex((x) => x.id === id);
    if (i < 0) return;
    const t = list[i];
    t.view.conn.close(onServer ?? !t.joined);
    const rest = list.filter((x) => x.id !== id);
    setTabs(rest);
    if (active() === id) setActive(rest[Math.min(i, rest.length - 1)]?.id ?? null);
  }

  return { tabs, active, setActive, activeTab, lost, setLost, openDevice, openFile, closeTab };
}

// @vitest-environment jsdom
// The restore offer at start-up as the server's answers race: the workspace list and the
// answer to the tab's own open come in either order, and the tab's workspace is never offered back.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createSignal } from "solid-js";
import { mount, settle } from "../testing/mount";
import { serverMsg } from "../protocol/decodeServer";
import { createWorkspaceOffers } from "./workspaceOffers";
import { createDialogHost } from "../shell/dialogHost";
import { WorkspaceConnection } from "../session/workspaceConnection";
import { ProfileDevice, PROFILES } from "../devices/profiles";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";
import type { ControlConnection, WorkspaceEntry } from "../control/control";
import type { Tabs } from "../shell/tabs";

const entry = (workspace_id: number, device_name: string, clients: number): WorkspaceEntry => ({
  workspace_id,
  device: "egret",
  device_name,
  state: "idle",
  last_sample: 0,
  sample_rate: 0,
  requested_samples: 0,
  decoders: 0,
  clients,
  capturing: false,
});

/** The window as the offers see it: a control link whose lists the case answers, and one tab opening a new workspace. */
function start() {
  const lists: ((l: WorkspaceEntry[]) => void)[] = [];
  const control = {
    listWorkspaces: () => new Promise<WorkspaceEntry[]>((r) => lists.push(r)),
    hwDevices: () => [],
    closeServerWorkspace: () => {},
  } as unknown as ControlConnection;
  const conn = new WorkspaceConnection("egret", new ProfileDevice(PROFILES.egret), "ws://x", null, false, null, fakeSockets, realTimers);
  conn.connect();
  const socket = FakeSocket.last();
  socket.open();
  const [tabs] = createSignal([{ view: { conn } }]);
  const tm = { tabs, openDevice: () => null } as unknown as Tabs;
  const dialogs = createDialogHost();
  const host = mount(() => dialogs.View());
  createWorkspaceOffers(control, dialogs, tm).offerAtStart({ host: "127.0.0.1", port: 1 }, true);
  return {
    /** Answers the oldest list request still waiting. */
    list: async (l: WorkspaceEntry[]) => {
      lists.shift()!(l);
      await settle();
    },
    /** The answer to the tab's open: its hello, and the log history that closes the opening messages. */
    hello: async (id: number) => {
      socket.receive(serverMsg("hello", { workspace_id: id, state: "idle", last_sample: 0 }));
      socket.receive(serverMsg("log_history", { lines: [] }));
      await settle();
    },
    offered: () => [...host.querySelectorAll(".restore-name")].map((e) => e.textContent),
    shared: () => host.querySelectorAll(".restore-item .tag").length,
    pending: () => lists.length,
  };
}

describe("restore offer at start-up", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] }));
  afterEach(() => vi.useRealTimers());

  it.each([
    ["the list before the tab's hello", ["list", "hello"]],
    ["the tab's hello before the list", ["hello", "list"]],
  ])("with %s, offers only another client's workspace", async (_, order) => {
    const w = start();
    for (const step of order) {
      if (step === "list") await w.list([entry(4, "Mine", 1), entry(9, "Theirs", 1)]);
      else await w.hello(4);
    }
    expect(w.offered()).toEqual(["Theirs"]);
    expect(w.shared()).toBe(1);
  });

  it("offers nothing when the only workspace is the tab's own", async () => {
    const w = start();
    await w.list([entry(4, "Mine", 1)]);
    await w.hello(4);
    expect(w.offered()).toEqual([]);
  });

  it("keeps the tab's workspace out of the periodic refresh", async () => {
    const w = start();
    await w.hello(4);
    await w.list([entry(9, "Theirs", 1)]);
    vi.advanceTimersByTime(15000);
    expect(w.pending()).toBe(1);
    await w.list([entry(4, "Mine", 1), entry(9, "Theirs", 1), entry(12, "Another", 2)]);
    expect(w.offered()).toEqual(["Theirs", "Another"]);
  });
});

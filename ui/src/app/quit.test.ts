import { describe, expect, it } from "vitest";
import { quitButton, quitIntro, quitPlace, quitWarning, type QuitRow } from "./quitTexts";
import { handleQuitRequest, type QuitAnswer, type QuitDeps } from "./quitFlow";
import type { WorkspaceEntry } from "../control/control";

/** A workspace list entry as the server writes it, with what the case names. */
const entry = (e: Partial<WorkspaceEntry> & { workspace_id: number }): WorkspaceEntry => ({
  device: "",
  device_name: "",
  state: "idle",
  last_sample: 0,
  sample_rate: 0,
  requested_samples: 0,
  decoders: 0,
  clients: 0,
  capturing: false,
  ...e,
});

const row = (id: number, capturing = false, openHere = true): QuitRow => ({ id, name: `Dev ${id}`, capturing, summary: "", openHere });

describe("quit dialog texts", () => {
  it("says nothing runs on a remote server without workspaces", () => {
    const place = quitPlace(true, "ws://lab:4911");
    expect(quitIntro([], place)).toBe("Nothing is running on the Quarvel server at ws://lab:4911. It keeps running after this window closes.");
    expect(quitButton([], new Set(), false)).toBe("Quit, leave it all running");
    expect(quitWarning([], new Set(), false)).toBe("");
  });

  it("counts the headless rows only when some but not all are open here", () => {
    const place = quitPlace(false, "");
    expect(quitIntro([row(1), row(2, false, false)], place)).toMatch(
      /^2 workspaces are open on the Quarvel server on this computer, which Quarvel did not start, one of them headless\. It keeps/,
    );
    expect(quitIntro([row(1, false, false), row(2, false, false)], place)).not.toMatch(/headless/);
  });

  it.each([
    {
      rows: [row(1, true), row(2), row(3)],
      ticked: [1],
      stop: false,
      warning: "That workspace loses its captured data, and their running capture is aborted. The other 2 keep running.",
      button: "Close 1 and quit",
    },
    {
      rows: [row(1), row(2)],
      ticked: [1, 2],
      stop: false,
      warning: "Those 2 workspaces lose their captured data.",
      button: "Close them all and quit",
    },
    {
      rows: [row(1, true), row(2, true)],
      ticked: [],
      stop: false,
      warning: "2 captures keep running after this window closes.",
      button: "Quit, leave it all running",
    },
    {
      rows: [row(1, true)],
      ticked: [],
      stop: true,
      warning:
        "The server stops: its workspace and the data in it are lost, running captures aborted, its devices are released, and any other client on it is cut off.",
      button: "Stop the server and quit",
    },
  ])("warns about what goes ($button)", ({ rows, ticked, stop, warning, button }) => {
    expect(quitWarning(rows, new Set(ticked), stop)).toBe(warning);
    expect(quitButton(rows, new Set(ticked), stop)).toBe(button);
  });
});

function deps(over: Partial<QuitDeps>, answer: QuitAnswer | null) {
  const log: string[] = [];
  const d: QuitDeps = {
    localDesktop: true,
    serverState: async () => ({ owned: false }),
    listWorkspaces: async () => {
      log.push("list");
      return [entry({ workspace_id: 7, device_name: "Osprey", last_sample: 0, capturing: true }), entry({ workspace_id: 9 })];
    },
    openIds: () => [7],
    ask: async (rows) => {
      log.push("ask " + rows.map((r) => `${r.id}:${r.openHere}:${r.capturing}:${r.summary}`).join(","));
      return answer;
    },
    shutdown: async () => void log.push("shutdown"),
    closeWorkspace: (id) => log.push("close " + id),
    quit: async () => void log.push("quit"),
    ...over,
  };
  return { d, log };
}

describe("quit request", () => {
  it("quits at once when the desktop program owns the server", async () => {
    const { d, log } = deps({ serverState: async () => ({ owned: true }) }, null);
    await handleQuitRequest(d);
    expect(log).toEqual(["quit"]);
  });

  it("asks when the server state fails, and a cancel leaves everything", async () => {
    const { d, log } = deps({ serverState: async () => Promise.reject(new Error("gone")) }, null);
    await handleQuitRequest(d);
    expect(log).toEqual(["list", "ask 7:true:true:no data,9:false:false:no data"]);
  });

  it("never asks the desktop program about a remote target", async () => {
    let asked = false;
    const { d, log } = deps({ localDesktop: false, serverState: async () => ((asked = true), { owned: true }) }, { ticked: [], stopServer: false });
    await handleQuitRequest(d);
    expect(asked).toBe(false);
    expect(log.slice(-1)).toEqual(["quit"]);
    expect(log).not.toContain("close 7");
  });

  it("closes the ticked workspaces and lists once more before quitting", async () => {
    const { d, log } = deps({}, { ticked: [9], stopServer: false });
    await handleQuitRequest(d);
    expect(log.slice(2)).toEqual(["close 9", "list", "quit"]);
  });

  it("stops the server instead of closing workspaces", async () => {
    const { d, log } = deps({}, { ticked: [], stopServer: true });
    await handleQuitRequest(d);
    expect(log.slice(2)).toEqual(["shutdown", "quit"]);
  });
});

describe("quitting with unsaved work", () => {
  const deps = (owned: boolean, letGo: boolean, asked: ("all" | number[])[], calls: string[]): QuitDeps => ({
    localDesktop: true,
    serverState: async () => ({ owned }),
    listWorkspaces: async () => [entry({ workspace_id: 4, device_name: "Egret", clients: 1 })],
    openIds: () => [4],
    ask: async () => ({ ticked: [4], stopServer: false }),
    shutdown: async () => void calls.push("shutdown"),
    closeWorkspace: (id) => void calls.push(`close ${id}`),
    quit: async () => void calls.push("quit"),
    letGo: async (ids) => (asked.push(ids), letGo),
  });

  it.each([
    [true, true, ["all"], ["quit"]],
    [true, false, ["all"], []],
    [false, true, [[4]], ["close 4", "quit"]],
    [false, false, [[4]], []],
  ] as const)("owned %s, letting go %s", async (owned, letGo, wantAsked, wantCalls) => {
    const asked: ("all" | number[])[] = [];
    const calls: string[] = [];
    await handleQuitRequest(deps(owned, letGo, asked, calls));
    expect(asked).toEqual(wantAsked);
    expect(calls).toEqual(wantCalls);
  });
});

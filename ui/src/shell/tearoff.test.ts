import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRoot } from "solid-js";
import { DockModel } from "./dockModel";
import { closeTearOff, isTornOff, tearOff } from "./tearoff";
import { holdPresence, livePopups } from "./popupPresence";
import type { TabEntry } from "./tabs";

const tick = (ms: number) => new Promise((r) => setTimeout(r, ms));

function fakeTab(id: number, wsId: number | null): TabEntry {
  return { id, deviceId: "egret", joined: false, dock: new DockModel(), view: { name: "Egret", conn: { workspaceId: wsId } } } as unknown as TabEntry;
}

/** What the other windows of the origin see on the view link. */
function linkRecorder() {
  const got: Record<string, unknown>[] = [];
  const c = new BroadcastChannel("quarvel-view-link");
  c.onmessage = (e) => got.push(e.data);
  return { got, close: () => c.close() };
}

let dispose: () => void = () => {};
beforeEach(() => {
  vi.stubGlobal("location", { pathname: "/" });
  createRoot((d) => (dispose = d));
});
afterEach(() => {
  dispose();
  vi.unstubAllGlobals();
});

describe("browser tear-off popups", () => {
  it("opens the popup without an opener and ends it once its lock is gone", async () => {
    const opened: string[][] = [];
    let live = new Set<string>();
    const env = { windowOpen: (u: string, n: string, f: string) => void opened.push([u, n, f]), livePopups: async () => live, pollMs: 5 };
    const tab = fakeTab(0, 3);
    await tearOff(tab, "hex", true, env);
    expect(opened).toEqual([["/?ws=egret&attach=3&view=hex&home=bottom&tearoff=1", "quarvel-0:hex", "popup,noopener,width=640,height=440"]]);
    expect(tab.dock.placementOf("hex")).toBe("window");
    live = new Set(["quarvel-0:hex"]);
    await tick(30);
    // Alive: a second tear-off of the same key opens nothing.
    await tearOff(tab, "hex", false, env);
    expect([opened.length, isTornOff(tab, "hex")]).toEqual([1, true]);
    live = new Set(["quarvel-1:hex"]);
    await tick(30);
    expect([tab.dock.placementOf("hex"), isTornOff(tab, "hex")]).toEqual(["closed", false]);
  });

  it("counts a popup that is still starting as open, and one that never starts as ended", async () => {
    let count = 0;
    const env = { windowOpen: () => void count++, livePopups: async () => new Set<string>(), pollMs: 5, startMs: 60 };
    const tab = fakeTab(1, 3);
    await tearOff(tab, "raw", false, env);
    await tearOff(tab, "raw", false, env);
    expect([count, tab.dock.placementOf("raw")]).toEqual([1, "window"]);
    await tick(120);
    expect([tab.dock.placementOf("raw"), isTornOff(tab, "raw")]).toEqual(["closed", false]);
  });

  it("closes the popup by a request on the view link naming it in its workspace", async () => {
    const rec = linkRecorder();
    const tab = fakeTab(2, 7);
    await tearOff(tab, "log", false, { windowOpen: () => {}, livePopups: async () => null });
    closeTearOff(tab, "log");
    await tick(20);
    rec.close();
    expect(rec.got).toEqual([expect.objectContaining({ wsId: 7, closeWindow: "quarvel-2:log" })]);
    expect(tab.dock.placementOf("log")).toBe("closed");
  });
});

describe("popup presence", () => {
  it("holds the window's lock while it lives, and the main window reads it back", async () => {
    const held = new Map<string, Promise<void>>();
    vi.stubGlobal("navigator", {
      locks: {
        request: (name: string, grant: () => Promise<void>) => {
          const p = grant().then(() => void held.delete(name));
          held.set(name, p);
          return p;
        },
        query: async () => ({ held: [...held.keys(), "another-lock"].map((name) => ({ name })) }),
      },
    });
    const release = holdPresence("quarvel-4:hex", 9, () => {});
    expect(await livePopups()).toEqual(new Set(["quarvel-4:hex"]));
    release();
    await tick(0);
    expect(await livePopups()).toEqual(new Set());
  });

  it.each([
    [{ wsId: 9, from: "main", closeWindow: "quarvel-4:hex" }, 1],
    [{ wsId: 8, from: "main", closeWindow: "quarvel-4:hex" }, 0],
    [{ wsId: 9, from: "main", closeWindow: "quarvel-4:raw" }, 0],
    [{ wsId: "9", from: "main", closeWindow: "quarvel-4:hex" }, 0],
    [{ wsId: 9, closeWindow: "quarvel-4:hex" }, 0],
  ])("a close request %j closes the popup %i times", async (msg, closes) => {
    let closed = 0;
    const release = holdPresence("quarvel-4:hex", 9, () => closed++);
    const other = new BroadcastChannel("quarvel-view-link");
    other.postMessage(msg);
    await tick(20);
    other.close();
    release();
    expect(closed).toBe(closes);
  });
});

import { beforeEach, describe, expect, it } from "vitest";
import { openWorkspaceFile, saveWorkspace, workspacePaths, type FileEnv } from "./fileActions";
import { addRecentFile, recentFiles, reloadHistoryForTest } from "../settings/history";
import { writeRaw } from "../settings/storage";
import { answerLegacy, answerOverlay, legacyPrompt, overlayPrompt } from "./savePrompts";
import type { WorkspaceView } from "../viewmodel/workspaceView";

function env(over: Partial<FileEnv> = {}): FileEnv & { messages: string[][]; saves: string[]; folders: (string | null)[] } {
  const messages: string[][] = [];
  const saves: string[] = [];
  const folders: (string | null)[] = [];
  return {
    messages,
    saves,
    folders,
    pickOpen: async (folder) => {
      folders.push(folder);
      return "/picked.quarv";
    },
    pickSave: async (name, folder) => {
      folders.push(folder);
      saves.push(name);
      return `/new/${name}.quarv`;
    },
    inDesktop: () => true,
    message: (t, m) => messages.push([t, m]),
    ...over,
  };
}

function fakeView(file: { path: string | null; dirty: boolean; legacy: boolean }, overlayChannels = 0) {
  const written: string[] = [];
  const view = {
    name: "Egret",
    written,
    applied: 0,
    conn: {
      files: { fileState: () => file },
      overlay: {
        overlay: () => ({ active: overlayChannels > 0, canUndo: false, canRedo: false, channels: Array(overlayChannels).fill(0) }),
        applyOverlay: async () => {
          view.applied++;
          return null;
        },
      },
    },
    saveTo: async (p: string) => {
      written.push(p);
      return p.includes("fail") ? "disk full" : null;
    },
  };
  return view as typeof view & WorkspaceView;
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("opening workspace files", () => {
  beforeEach(() => {
    writeRaw("quarvel.recentFiles", "[]");
    reloadHistoryForTest();
  });

  it("puts an opened path at the top, drops the ninth, and a failure takes the path off the list", async () => {
    const opened: string[] = [];
    const tabs = { openFile: async (p: string) => (opened.push(p), p.includes("bad") ? "not a workspace file" : null) };
    for (let i = 1; i <= 9; i++) await openWorkspaceFile(tabs, `/f${i}.quarv`, undefined, env());
    expect(recentFiles()).toHaveLength(8);
    expect(recentFiles()[0]).toBe("/f9.quarv");
    expect(recentFiles()).not.toContain("/f1.quarv");
    await openWorkspaceFile(tabs, "/f5.quarv", undefined, env());
    expect(recentFiles()[0]).toBe("/f5.quarv");
    addRecentFile("/bad.quarv");
    const e = env();
    await openWorkspaceFile(tabs, "/bad.quarv", undefined, e);
    expect(e.messages).toEqual([["Cannot open this file", "/bad.quarv\n\nnot a workspace file"]]);
    expect(recentFiles()).not.toContain("/bad.quarv");
  });

  it("keeps the path when the server did not answer, and asks with the dialog without a path", async () => {
    addRecentFile("/slow.quarv");
    await openWorkspaceFile({ openFile: async () => "the server did not answer" }, "/slow.quarv", undefined, env());
    expect(recentFiles()).toContain("/slow.quarv");
    const opened: string[] = [];
    await openWorkspaceFile({ openFile: async (p) => (opened.push(p), null) }, undefined, undefined, env());
    expect(opened).toEqual(["/picked.quarv"]);
    // Cancelled dialog: nothing.
    await openWorkspaceFile({ openFile: async (p) => (opened.push(p), null) }, undefined, undefined, env({ pickOpen: async () => null }));
    expect(opened).toHaveLength(1);
    // A browser says it has no dialog instead of doing nothing.
    const b = env({ inDesktop: () => false });
    await openWorkspaceFile({ openFile: async (p) => (opened.push(p), null) }, undefined, undefined, b);
    expect([opened.length, b.messages[0][0]]).toEqual([1, "Open workspace"]);
  });

  it("asks in the folder of the current workspace's file, and leaves the folder to the program without one", async () => {
    const e = env();
    const tabs = { openFile: async () => null };
    await openWorkspaceFile(tabs, undefined, undefined, e, "/home/ada/captures/bench.quarv");
    await openWorkspaceFile(tabs, undefined, undefined, e, null);
    expect(e.folders).toEqual(["/home/ada/captures", null]);
  });

  it("opens only the workspace files of a drop", () => {
    expect(workspacePaths(["/a/notes.txt", "/a/RUN.QUARV", "/b/x.quarv"])).toEqual(["/a/RUN.QUARV", "/b/x.quarv"]);
  });
});

describe("saving a workspace", () => {
  beforeEach(() => {
    writeRaw("quarvel.recentFiles", "[]");
    reloadHistoryForTest();
  });

  // path, save as → written, message title
  it.each([
    [null, false, [], "Save workspace"],
    [null, true, [], "Save workspace as"],
    ["/caps/a.quarv", true, [], "Save workspace as"],
    ["/caps/a.quarv", false, ["/caps/a.quarv"], null],
  ] as const)("in a browser, with path %j and save-as %s, says why it cannot ask where", async (path, saveAs, written, title) => {
    const v = fakeView({ path, dirty: true, legacy: false });
    const e = env({ inDesktop: () => false });
    expect(await saveWorkspace(v, saveAs, e)).toBe(written.length > 0);
    expect(v.written).toEqual(written);
    expect(e.saves).toEqual([]);
    expect(e.messages.map((m) => m[0])).toEqual(title ? [title] : []);
    if (title) expect(e.messages[0][1]).toMatch(/^A page in a browser has no file dialog, so it cannot ask where to save this workspace: nothing was saved\./);
  });

  it("saves in place with a path, asks for one without, and lists what was written", async () => {
    const v = fakeView({ path: "/caps/a.quarv", dirty: true, legacy: false });
    expect(await saveWorkspace(v, false, env())).toBe(true);
    expect(v.written).toEqual(["/caps/a.quarv"]);
    const e = env();
    expect(await saveWorkspace(v, true, e)).toBe(true);
    expect(e.saves).toEqual(["a"]);
    const fresh = fakeView({ path: null, dirty: false, legacy: false });
    const e2 = env();
    expect(await saveWorkspace(fresh, false, e2)).toBe(true);
    expect([e2.saves, fresh.written, recentFiles()[0]]).toEqual([["Egret"], ["/new/Egret.quarv"], "/new/Egret.quarv"]);
  });

  it("offers Save as in the folder of the workspace's own file", async () => {
    const e = env();
    await saveWorkspace(fakeView({ path: "/home/ada/captures/bench.quarv", dirty: false, legacy: false }), true, e);
    await saveWorkspace(fakeView({ path: null, dirty: true, legacy: false }), true, e);
    expect([e.saves, e.folders]).toEqual([
      ["bench", "Egret"],
      ["/home/ada/captures", null],
    ]);
  });

  it("answers false when the dialog is cancelled or the write fails, and leaves the recent list", async () => {
    const v = fakeView({ path: null, dirty: true, legacy: false });
    expect(await saveWorkspace(v, false, env({ pickSave: async () => null }))).toBe(false);
    expect(await saveWorkspace(v, false, env({ pickSave: async () => "/fail.quarv" }))).toBe(false);
    expect(recentFiles()).toEqual([]);
  });

  it("asks about a pending overlay: cancel leaves it unsaved, apply applies first", async () => {
    const v = fakeView({ path: "/a.quarv", dirty: true, legacy: false }, 2);
    const cancelled = saveWorkspace(v, false, env());
    await tick();
    expect(overlayPrompt()).not.toBeNull();
    answerOverlay("cancel");
    expect(await cancelled).toBe(false);
    expect(v.written).toEqual([]);
    const applied = saveWorkspace(v, false, env());
    await tick();
    answerOverlay("confirm");
    expect(await applied).toBe(true);
    expect([v.applied, v.written]).toEqual([1, ["/a.quarv"]]);
  });

  it("over a file of the older format: copy asks for a new name and leaves the file", async () => {
    const v = fakeView({ path: "/old.quarv", dirty: false, legacy: true });
    const e = env();
    const saving = saveWorkspace(v, false, e);
    await tick();
    expect(legacyPrompt()?.path).toBe("/old.quarv");
    answerLegacy("other");
    expect(await saving).toBe(true);
    expect([e.saves, v.written]).toEqual([["old"], ["/new/old.quarv"]]);
    const over = saveWorkspace(v, false, env());
    await tick();
    answerLegacy("confirm");
    expect(await over).toBe(true);
    expect(v.written[1]).toBe("/old.quarv");
  });
});

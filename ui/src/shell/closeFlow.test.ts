// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { closeTabFlow } from "./closeFlow";
import { DockModel } from "./dockModel";
import type { TabEntry } from "./tabs";

function tab(joined: boolean, dirty: boolean, capturing = false): TabEntry {
  return {
    id: 7,
    deviceId: "egret",
    joined,
    dock: new DockModel(),
    view: { name: "Egret", conn: { files: { fileState: () => ({ path: null, dirty, legacy: false }) } }, capture: { isCapturing: () => capturing } },
  } as unknown as TabEntry;
}

/** Answers the questions in turn and records their titles. */
function flow(answers: string[], saved = true) {
  const asked: string[] = [];
  const closed: [number, boolean][] = [];
  const saves: number[] = [];
  return {
    asked,
    closed,
    saves,
    deps: {
      closeTab: (id: number, onServer: boolean) => closed.push([id, onServer]),
      save: async (t: TabEntry) => (saves.push(t.id), saved),
      ask: async (p: { title: string }) => (asked.push(p.title), answers.shift() ?? "cancel"),
    } as Parameters<typeof closeTabFlow>[1],
  };
}

describe("tab close flow", () => {
  it.each([
    // joined, dirty, answers, save ok → questions, closed, saves
    [false, false, [], true, [], [[7, true]], 0],
    [false, true, ["cancel"], true, ["Unsaved changes"], [], 0],
    [false, true, ["discard"], true, ["Unsaved changes"], [[7, true]], 0],
    [false, true, ["save"], true, ["Unsaved changes"], [[7, true]], 1],
    [false, true, ["save"], false, ["Unsaved changes"], [], 1],
    [true, true, ["leave"], true, ["Close it on the server too?"], [[7, false]], 0],
    [true, true, ["server", "discard"], true, ["Close it on the server too?", "Unsaved changes"], [[7, true]], 0],
    [true, false, ["cancel"], true, ["Close it on the server too?"], [], 0],
  ] as const)("joined %s, dirty %s, answering %j", async (joined, dirty, answers, ok, questions, closed, saves) => {
    const f = flow([...answers], ok);
    await closeTabFlow(tab(joined, dirty), f.deps);
    expect(f.asked).toEqual(questions);
    expect(f.closed).toEqual(closed);
    expect(f.saves.length).toBe(saves);
  });
});

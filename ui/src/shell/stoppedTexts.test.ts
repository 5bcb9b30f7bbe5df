import { describe, expect, it } from "vitest";
import { autosaveOf, stoppedIntro, stoppedLine } from "./stoppedTexts";

const NB = "\u00a0";
const held = (over = {}) => ({ workspaceId: 281474976710655, samples: 0, unsaved: false, path: null, logLines: 0, ...over });

describe("what a stopped server took with it", () => {
  it.each([
    [
      held({ samples: 100000, unsaved: true, logLines: 3 }),
      false,
      `Egret: its capture (100${NB}000 Sa), its unsaved changes and its event log. The tab now holds a new, empty workspace on the same device.`,
    ],
    [held({ unsaved: true }), true, "Egret: its unsaved changes. The tab was closed."],
    [
      held({ samples: 20, decoders: 2, pattern: "Counter", builders: 1, logLines: 1 }),
      false,
      "Egret: its capture (20 Sa), its 2 decoders, its pattern generator Counter, its signal builder and its event log. The tab now holds a new, empty workspace on the same device.",
    ],
    [held({ decoders: 1, pattern: "", builders: 3 }), true, "Egret: its decoder, its pattern generator and its 3 signal builders. The tab was closed."],
    [held(), false, "Egret: nothing had been captured. The tab now holds a new, empty workspace on the same device."],
    [
      held({ logLines: 1, path: "/caps/a.quarv" }),
      false,
      "Egret: its event log. The tab now holds a new, empty workspace on the same device. /caps/a.quarv keeps what was last saved to it.",
    ],
  ])("%j, dropped %s", (h, dropped, line) => {
    expect(stoppedLine({ name: "Egret", held: h, dropped })).toBe(line);
  });

  it("speaks of one workspace or several", () => {
    expect(stoppedIntro(1)).toMatch(/^The Quarvel server stopped while this workspace was open\. .* does not hold it,/);
    expect(stoppedIntro(2)).toMatch(/^The Quarvel server stopped while these workspaces were open\. .* does not hold them,/);
  });

  it("finds the workspace's own autosave by its file name only", () => {
    const r = (path: string) => ({ path, device_name: "Egret (demo)", saved_at: "2026-12-18 06:00", bytes: 1 });
    const list = [r("/d/autosave/ws-12.quarv"), r("/d/autosave/ws-281474976710655.quarv"), r("C:\\d\\ws-7.quarv")];
    expect(autosaveOf(held(), list)?.path).toBe("/d/autosave/ws-281474976710655.quarv");
    expect(autosaveOf(held({ workspaceId: 7 }), list)?.path).toBe("C:\\d\\ws-7.quarv");
    expect(autosaveOf(held({ workspaceId: 2 }), list)).toBeNull();
    expect(autosaveOf(held({ workspaceId: 1 }), [r("/d/autosave/ws-11.quarv")])).toBeNull();
  });
});

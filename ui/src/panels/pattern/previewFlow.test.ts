// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { previewFlow } from "./previewFlow";

function conn(lastSample: number, dirty: boolean, previewShown = false) {
  const calls: string[] = [];
  return {
    calls,
    view: {
      conn: {
        capture: { lastSample },
        files: { fileState: () => ({ path: null, dirty, legacy: false }) },
        generation: { previewShown: () => previewShown, previewPattern: () => calls.push("preview") },
      },
    },
  };
}

describe("previewing a pattern over what the workspace holds", () => {
  it.each([
    [
      "a capture",
      20_000_000,
      false,
      false,
      /^The preview replaces the capture in this workspace: .*nothing brings the capture back\. Save the workspace first/,
    ],
    ["a shown preview with unsaved changes", 1000, true, true, /^The preview replaces what the rows show .* unsaved changes are lost unless you save/],
    ["a capture with unsaved changes", 5, true, false, /^The preview replaces the capture .* unsaved changes are lost/],
  ])("with %s asks first, and Cancel keeps it", async (_, samples, dirty, shown, text) => {
    for (const answer of ["cancel", "preview"] as const) {
      const { view, calls } = conn(samples, dirty, shown);
      const asked: string[] = [];
      const went = await previewFlow(view as never, async (p) => {
        asked.push(String(p.message));
        return answer as never;
      });
      expect(asked).toHaveLength(1);
      expect(asked[0]).toMatch(text);
      expect([went, calls]).toEqual(answer === "cancel" ? [false, []] : [true, ["preview"]]);
    }
  });

  it.each([
    ["an empty workspace", 0, false, false],
    ["a preview already shown", 1000, false, true],
    ["no samples but an unsaved change (a script just added)", 0, true, false],
  ])("with %s previews without a question", async (_, samples, dirty, shown) => {
    const { view, calls } = conn(samples, dirty, shown);
    let asked = 0;
    expect(await previewFlow(view as never, async () => (asked++, "cancel"))).toBe(true);
    expect([asked, calls]).toEqual([0, ["preview"]]);
  });
});

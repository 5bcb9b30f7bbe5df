import { describe, expect, it } from "vitest";
import { answerLegacy, answerOverlay, askApplyOverlay, askOverwriteLegacy, legacyPrompt, legacyPromptTexts, overlayPrompt } from "./savePrompts";

describe("save prompts", () => {
  it.each([
    ["confirm", "apply", "overwrite"],
    ["other", "without", "copy"],
    ["cancel", "cancel", "cancel"],
  ] as const)("button %s answers %s / %s", async (button, overlay, legacy) => {
    const a = askApplyOverlay();
    expect(overlayPrompt()).not.toBeNull();
    answerOverlay(button);
    expect(await a).toBe(overlay);
    expect(overlayPrompt()).toBeNull();
    const b = askOverwriteLegacy("/caps/old.quarv");
    expect(legacyPrompt()?.path).toBe("/caps/old.quarv");
    answerLegacy(button);
    expect(await b).toBe(legacy);
  });

  it("a second question cancels the one still open", async () => {
    const first = askApplyOverlay();
    const second = askApplyOverlay();
    expect(await first).toBe("cancel");
    answerOverlay("confirm");
    expect(await second).toBe("apply");
  });

  it("names the file in the overwrite question", () => {
    expect(legacyPromptTexts("/a/b.quarv").message.startsWith("/a/b.quarv was written by Quarvel 5.")).toBe(true);
  });
});

import { describe, expect, it } from "vitest";
import { chordText, parseChord } from "../settings/shortcuts";
import { recordClick, recordKey } from "./recording";

const mods = { ctrlKey: false, shiftKey: false, altKey: false };

describe("recording a shortcut", () => {
  it("stores Ctrl and the main keyboard's plus as Ctrl++ and reads it back", () => {
    const r = recordKey({ ...mods, ctrlKey: true, shiftKey: true, key: "+" });
    expect(chordText(r.chord!)).toBe("Ctrl++");
    expect(parseChord("Ctrl++")).toEqual({ ctrl: true, shift: false, alt: false, key: "+" });
  });

  it("shows held modifiers without recording a chord", () => {
    expect(recordKey({ ...mods, ctrlKey: true, shiftKey: true, key: "Shift" })).toEqual({ chord: null, message: "Ctrl + Shift + …" });
    expect(recordKey({ ...mods, key: "Control" })).toEqual({ chord: null, message: "" });
  });

  it("records clicks only with a modifier", () => {
    expect(recordClick(mods)).toEqual({ chord: null, message: "Hold Ctrl, Shift or Alt" });
    expect(chordText(recordClick({ ...mods, altKey: true }).chord!, true)).toBe("Alt + Click");
  });
});

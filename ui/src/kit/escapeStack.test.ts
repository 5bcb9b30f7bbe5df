// @vitest-environment jsdom
import { describe, expect, it, vi } from "vitest";
import { escapeDepth, pushEscape } from "./escapeStack";

const press = () => {
  const e = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
  document.body.dispatchEvent(e);
  return e;
};

describe("Escape stack", () => {
  it("closes only the topmost active entry and keeps the key from the page", () => {
    const closed: string[] = [];
    const later = vi.fn();
    window.addEventListener("keydown", later);
    let menuOpen = false;
    const offA = pushEscape({ close: () => closed.push("dialog") });
    const offB = pushEscape({ close: () => closed.push("menu"), active: () => menuOpen });
    const e = press();
    expect(closed).toEqual(["dialog"]);
    expect(e.defaultPrevented).toBe(true);
    expect(later).not.toHaveBeenCalled();
    menuOpen = true;
    press();
    expect(closed).toEqual(["dialog", "menu"]);
    offB();
    offA();
    expect(escapeDepth()).toBe(0);
    press();
    expect(later).toHaveBeenCalledTimes(1);
    window.removeEventListener("keydown", later);
  });

  it("an entry that closes itself leaves the one below for the next press", () => {
    const closed: string[] = [];
    const offs: (() => void)[] = [];
    for (const name of ["a", "b", "c"]) {
      const off = pushEscape({ close: () => (closed.push(name), off()) });
      offs.push(off);
    }
    press();
    press();
    expect(closed).toEqual(["c", "b"]);
    offs.forEach((f) => f());
  });
});

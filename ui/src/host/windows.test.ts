// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DRAG_THRESHOLD, installDragRegion } from "./windows";

let calls: string[] = [];
let uninstall: () => void = () => {};

beforeEach(() => {
  calls = [];
  const raw = {
    invoke: async (cmd: string) => {
      calls.push(cmd);
      return null;
    },
    listen: async () => () => {},
    label: "main",
  };
  Object.defineProperty(window, "__QUARVEL__", { value: raw, configurable: true });
  // Built as elements, as the page's own text is (no HTML from strings).
  const el = (tag: string, attrs: Record<string, string>, ...kids: (Node | string)[]) => {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    e.append(...kids);
    return e;
  };
  document.body.replaceChildren(
    el(
      "header",
      { "data-drag-region": "" },
      el("span", { class: "brand", "data-drag-region": "" }, "Quarvel"),
      el("div", { class: "tab-strip", "data-drag-region": "" }, el("div", { class: "tab" }, el("span", { class: "tab-name" }, "Egret"))),
      el("button", { class: "head-btn" }, "?"),
    ),
  );
  uninstall = installDragRegion(document);
});

afterEach(() => {
  uninstall();
  delete (window as { __QUARVEL__?: unknown }).__QUARVEL__;
});

const at = (sel: string) => document.querySelector(sel)!;
const mouse = (target: Element, type: string, x: number, y: number, buttons: number, detail = 1) =>
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, buttons, screenX: x, screenY: y, detail }));

describe("the frameless window's drag region", () => {
  it("moves the window only once the held pointer has passed the threshold", () => {
    const brand = at(".brand");
    mouse(brand, "mousedown", 100, 10, 1);
    mouse(brand, "mousemove", 100 + DRAG_THRESHOLD, 10, 1);
    expect(calls).toEqual([]);
    mouse(brand, "mousemove", 100 + DRAG_THRESHOLD + 1, 10, 1);
    mouse(brand, "mousemove", 140, 30, 1);
    expect(calls).toEqual(["plugin:window|start_dragging"]);
  });

  it.each([
    [
      "a tap (press and release at once)",
      [
        ["mousedown", 1],
        ["mouseup", 0],
        ["mousemove", 0],
      ],
    ],
    [
      "a move after the button came up without a release event",
      [
        ["mousedown", 1],
        ["mousemove", 0],
      ],
    ],
  ] as const)("never moves the window for %s", (_, steps) => {
    const fill = at("header");
    let x = 200;
    for (const [type, buttons] of steps) mouse(fill, type, (x += 30), 10, buttons);
    mouse(fill, "mousemove", x + 60, 40, 1);
    expect(calls).toEqual([]);
  });

  it("leaves a tab's press to the tab and a button's to the button", () => {
    for (const sel of [".tab-name", ".head-btn"]) {
      mouse(at(sel), "mousedown", 50, 10, 1);
      mouse(at(sel), "mousemove", 90, 10, 1);
    }
    expect(calls).toEqual([]);
  });

  it("toggles maximised on a double press without moving", () => {
    const brand = at(".brand");
    mouse(brand, "mousedown", 100, 10, 1, 2);
    mouse(brand, "mousemove", 140, 10, 1);
    expect(calls).toEqual(["plugin:window|toggle_maximize"]);
  });
});

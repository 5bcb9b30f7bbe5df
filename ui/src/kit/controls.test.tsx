// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { createSignal } from "solid-js";
import { clampDialog, comboPopupAt, contextMenuAt, pickPopupAt } from "./placement";
import { pickLabel } from "./PickFilter";
import { selectLabel } from "./Combo";
import { ColumnTextFilter } from "./ColumnTextFilter";
import { FindBar } from "./FindBar";
import { ConfirmDialog } from "./ConfirmDialog";
import { pushEscape } from "./escapeStack";
import { onSearchKey, registerSearchField } from "./searchFocus";
import { mount } from "../testing/mount";

const win = { width: 1000, height: 800 };
const key = (el: Element, k: string, extra: KeyboardEventInit = {}) =>
  el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...extra }));

afterEach(() => {
  vi.useRealTimers();
});

describe("popup placement", () => {
  it.each([
    [990, 100, { x: 790, y: 100 }], // 10 px from the right edge: opens to the left
    [100, 750, { x: 100, y: 450 }], // near the bottom: opens upwards
    [150, 100, { x: 150, y: 100 }],
  ])("a 200 × 300 context menu at (%d, %d) goes to %j", (x, y, at) => {
    expect(contextMenuAt(x, y, { width: 200, height: 300 }, win)).toEqual(at);
  });

  it("leaves a menu that fits neither way where it was asked", () => {
    expect(contextMenuAt(500, 400, { width: 900, height: 700 }, win)).toEqual({ x: 500, y: 400 });
  });

  it("puts a pick popup under its button, or above it near the bottom", () => {
    const b = { left: 950, top: 700, right: 990, bottom: 720 };
    expect(pickPopupAt(b, { width: 200, height: 150 }, win)).toEqual({ left: 792, top: 546 });
    expect(pickPopupAt({ left: 10, top: 40, right: 80, bottom: 60 }, { width: 200, height: 150 }, win)).toEqual({ left: 10, top: 64 });
  });

  it("puts a combo popup right of its button, else left of it, else against the edge", () => {
    expect(comboPopupAt({ left: 100, top: 50, right: 180, bottom: 70 }, { width: 200, height: 100 }, win)).toEqual({ left: 186, top: 50 });
    expect(comboPopupAt({ left: 700, top: 780, right: 900, bottom: 800 }, { width: 200, height: 100 }, win)).toEqual({ left: 494, top: 692 });
    expect(comboPopupAt({ left: 100, top: 50, right: 900, bottom: 70 }, { width: 200, height: 100 }, win)).toEqual({ left: 792, top: 50 });
  });

  it("keeps a placed dialog 4 pixels inside the window", () => {
    expect(clampDialog(-50, 900, { width: 300, height: 200 }, win)).toEqual({ left: 4, top: 596 });
    expect(clampDialog(10, 10, { width: 2000, height: 2000 }, win)).toEqual({ left: 4, top: 4 });
  });
});

describe("labels", () => {
  const opts = [
    { value: "a", label: "Alpha", short: "A" },
    { value: "b", label: "Beta" },
    { value: "c", label: "Gamma" },
    { value: "d", label: "Delta" },
    { value: "e", label: "Eps" },
  ];
  it("reads a pick filter's choice", () => {
    expect(pickLabel(opts, [], "All")).toBe("All");
    expect(pickLabel(opts, ["a"], "All")).toBe("A");
    expect(pickLabel(opts, ["b"], "All")).toBe("Beta");
    expect(pickLabel(opts, ["zz"], "All")).toBe("All");
    expect(pickLabel(opts, ["b", "d"], "All")).toBe("2 selected");
  });
  it("shows a select's raw value when it is not an option", () => {
    expect(selectLabel("a", opts)).toBe("A");
    expect(selectLabel("q", opts)).toBe("q");
  });
});

describe("text controls", () => {
  it("hands a column filter's text over once, 200 ms after the last keystroke", () => {
    vi.useFakeTimers();
    const seen: string[] = [];
    const host = mount(() => <ColumnTextFilter value="" onChange={(t) => seen.push(t)} />);
    const input = host.querySelector("input")!;
    for (const t of ["1", "12", "123"]) {
      input.value = t;
      input.dispatchEvent(new InputEvent("input", { bubbles: true }));
      vi.advanceTimersByTime(50);
    }
    expect(seen).toEqual([]);
    vi.advanceTimersByTime(200);
    expect(seen).toEqual(["123"]);
    key(input, "Escape");
    expect([seen.at(-1), input.value]).toEqual(["", ""]);
  });

  it("empties the find bar on a first Escape and lets the second close what is around it", () => {
    let closed = 0;
    const off = pushEscape({ close: () => closed++ });
    const host = mount(() => {
      const [v, setV] = createSignal("abc");
      return <FindBar value={v()} count={0} ordinal={0} onInput={setV} onNext={() => {}} onPrev={() => {}} />;
    });
    const input = host.querySelector<HTMLInputElement>(".find-input")!;
    expect(host.querySelector(".find-count")?.textContent).toBe("No match");
    expect(host.querySelector(".find-count")?.classList.contains("none")).toBe(true);
    key(input, "Escape");
    expect([input.value, closed]).toEqual(["", 0]);
    key(input, "Escape");
    expect(closed).toBe(1);
    off();
  });

  it("focuses the newest search field on '/' outside a text box, and types it inside one", () => {
    const a = document.createElement("input");
    const b = document.createElement("input");
    document.body.append(a, b);
    const offA = registerSearchField(() => a);
    const offB = registerSearchField(() => b);
    const ev = (target: EventTarget) => {
      const e = new KeyboardEvent("keydown", { key: "/", cancelable: true });
      Object.defineProperty(e, "target", { value: target });
      return e;
    };
    expect(onSearchKey(ev(document.body))).toBe(true);
    expect(document.activeElement).toBe(b);
    expect(onSearchKey(ev(a))).toBe(false);
    b.remove();
    expect(onSearchKey(ev(document.body))).toBe(true);
    expect(document.activeElement).toBe(a);
    offA();
    offB();
    a.remove();
  });
});

describe("confirmation dialog", () => {
  it("focuses confirm when it is the default, confirms on Enter, and dismisses on Escape", () => {
    const answers: string[] = [];
    const host = mount(() => (
      <ConfirmDialog
        title="Delete all annotations"
        message={<p>3 markers will be deleted.</p>}
        confirmLabel="Delete all"
        defaultConfirm
        onConfirm={() => answers.push("confirm")}
        onCancel={() => answers.push("cancel")}
        onDismiss={() => answers.push("dismiss")}
      />
    ));
    const confirm = host.querySelector<HTMLButtonElement>(".addws-create")!;
    expect(document.activeElement).toBe(confirm);
    expect(confirm.classList.contains("danger")).toBe(true);
    key(host.querySelector(".demo-ask-body")!, "Enter");
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true }));
    expect(answers).toEqual(["confirm", "dismiss"]);
  });
});

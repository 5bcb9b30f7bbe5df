// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { createSignal } from "solid-js";
import { columnWidths } from "./columnWidths";
import { createContextMenu } from "./ContextMenu";
import { ListHead } from "./ListHead";
import { mount } from "../testing/mount";

const texts = (els: NodeListOf<Element>) => [...els].map((e) => e.textContent);
const pointer = (el: Element, type: string, clientX: number) => el.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX }));

describe("the filter row and the header row", () => {
  it("draws a filter cell and a header per column; every header but the last is resizable and follows its signal", () => {
    const [state, setState] = createSignal(false);
    const cols = columnWidths("test-heads", [50, 60]);
    const host = mount(() => (
      <ListHead
        cols={cols}
        columns={[
          { head: () => "#", filter: () => <button>reset</button> },
          { head: () => (state() ? "Sample" : "Time"), filterClass: "mv-window", filter: () => <input /> },
          { head: () => "Content" },
        ]}
      />
    ));
    const cells = host.querySelectorAll(".pview-filters > .pview-fcell");
    expect([...cells].map((c) => c.className)).toEqual(["pview-fcell", "pview-fcell mv-window", "pview-fcell"]);
    expect(cells[2].childElementCount).toBe(0);
    expect(texts(host.querySelectorAll(".pview-head > .pview-hcell"))).toEqual(["#", "Time", "Content"]);
    expect(texts(host.querySelectorAll(".pview-head .rv-hlabel"))).toEqual(["#", "Time"]);
    expect(host.querySelectorAll(".pview-head .col-rs")).toHaveLength(2);
    setState(true);
    expect(texts(host.querySelectorAll(".pview-head .rv-hlabel"))).toEqual(["#", "Sample"]);
  });

  it("a dragged handle sets its column's width, never below 36 px, until the button is released", () => {
    const cols = columnWidths("test-resize", [90, 140]);
    const host = mount(() => <ListHead cols={cols} columns={[{ head: () => "A" }, { head: () => "B" }, { head: () => "C" }]} />);
    const handle = host.querySelectorAll(".col-rs")[1];
    pointer(handle, "pointerdown", 300);
    pointer(handle, "pointermove", 330);
    expect(cols.widths()).toEqual([90, 170]);
    pointer(handle, "pointermove", 100);
    expect(cols.widths()).toEqual([90, 36]);
    pointer(handle, "pointerup", 100);
    pointer(handle, "pointermove", 400);
    expect(cols.widths()).toEqual([90, 36]);
    expect(cols.template()).toBe("90px 36px 1fr");
  });
});

describe("a context menu for what was clicked", () => {
  it("opens at the pointer with the row's items and closes after an action", () => {
    const menu = createContextMenu<{ label: string }>();
    const done: string[] = [];
    const host = mount(() => <menu.Menu items={(r) => [{ label: "Remove " + r.label, action: () => done.push(r.label) }]} />);
    expect(host.querySelector(".ctx-menu")).toBeNull();
    const e = new MouseEvent("contextmenu", { cancelable: true, clientX: 40, clientY: 50 });
    menu.open(e, { label: "M1" });
    expect(e.defaultPrevented).toBe(true);
    const item = host.querySelector(".ctx-item") as HTMLButtonElement;
    expect(item.textContent).toBe("Remove M1");
    item.click();
    expect(done).toEqual(["M1"]);
    expect(host.querySelector(".ctx-menu")).toBeNull();
  });
});

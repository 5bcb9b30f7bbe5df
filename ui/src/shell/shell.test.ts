import { describe, expect, it } from "vitest";
import { createRoot } from "solid-js";
import { DockModel } from "./dockModel";
import { panelOf, panelOrder, registerPanel } from "./panels";
import { createDialogHost } from "./dialogHost";

describe("dock model", () => {
  it("closes an open view, reopens it where it was, and tears a window off again", () => {
    createRoot((dispose) => {
      const d = new DockModel();
      expect(d.placementOf("log")).toBe("closed");
      expect(d.toggle("log")).toBeNull();
      expect(d.placementOf("log")).toBe("bottom");
      d.place({ log: "right" });
      d.toggle("log");
      expect([d.placementOf("log"), d.lastPlacementOf("log")]).toEqual(["closed", "right"]);
      d.toggle("log");
      expect(d.placementOf("log")).toBe("right");
      d.place({ hex: "window" });
      expect(d.toggle("hex")).toBe("close-window");
      expect(d.toggle("hex")).toBe("tear-off");
      expect(d.viewsAt("right", ["packets", "hex", "log"])).toEqual(["log"]);
      dispose();
    });
  });

  it("resets every open view to the bottom panel with default geometry", () => {
    createRoot((dispose) => {
      const d = new DockModel();
      d.place({ log: "right", hex: "window", raw: "closed" });
      d.setGeom("log", { rightW: 520 });
      d.place({ hex: "closed" });
      d.reset();
      expect(d.placements()).toEqual({ log: "bottom", hex: "closed", raw: "closed" });
      expect(d.lastPlacementOf("hex")).toBeNull();
      expect(d.geomOf("log")).toEqual({ rightW: 400, bottomH: 240 });
      expect(d.epoch()).toBe(1);
      dispose();
    });
  });
});

describe("panel registry and dialog host", () => {
  it("keeps registration order, a key registered again in place", () => {
    registerPanel({ key: "t-a", title: "A", render: () => null });
    registerPanel({ key: "t-b", title: "B", render: () => null });
    registerPanel({ key: "t-a", title: "A2", render: () => null });
    expect(panelOrder().filter((k) => k.startsWith("t-"))).toEqual(["t-a", "t-b"]);
    expect(panelOf("t-a")?.title).toBe("A2");
  });

  it("opens dialogs by name in order, replacing one opened again", () => {
    createRoot((dispose) => {
      const h = createDialogHost();
      h.open("restore", () => null);
      h.open("quit", () => null);
      h.open("restore", () => null);
      expect(h.isOpen("restore") && h.isOpen("quit")).toBe(true);
      h.close("restore");
      expect(h.isOpen("restore")).toBe(false);
      dispose();
    });
  });
});

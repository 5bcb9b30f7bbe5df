// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { serverMsg } from "../protocol/decodeServer";
import { WorkspaceView } from "../viewmodel/workspaceView";
import { WorkspaceConnection } from "../session/workspaceConnection";
import { PROFILES, ProfileDevice } from "../devices/profiles";
import { FakeSocket, fakeSockets } from "../link/fakeSocket";
import { realTimers } from "../link/requests";
import { defaultCapabilities } from "../control/control";
import { RowDrag } from "./rowDragSession";

const raf = { request: () => 0, cancel: () => {}, now: () => 0 };
const UNIT = 36;

/** A Curlew-2 view (four channels, a signal generator) with rows of 36 pixels in a rows area `viewH` tall. */
function make(viewH = 1000) {
  FakeSocket.made = [];
  const conn = new WorkspaceConnection("curlew-2", new ProfileDevice(PROFILES["curlew-2"]), "ws://x", null, false, null, fakeSockets, realTimers);
  conn.device.adoptCapabilities({ ...defaultCapabilities(), signal_generator: true });
  conn.connect();
  const s = FakeSocket.last();
  s.open();
  const view = new WorkspaceView("t1", "Curlew", conn, raf);
  let scroll = 0;
  const state = { mode: "glide" as "glide" | "snap", reordered: 0, frames: 0 };
  const rows = () => view.rows.displayedRows();
  const drag = new RowDrag({
    rows,
    tops: () => rows().map((_, i) => i * UNIT),
    heights: () => rows().map(() => UNIT),
    contentH: () => rows().length * UNIT,
    pinnedCount: () => rows().filter((k) => view.rows.pinnedRows[0]().has(k)).length,
    viewH: () => viewH,
    scroll: () => scroll,
    setScroll: (t) => (scroll = t),
    maxScroll: () => Math.max(0, rows().length * UNIT - viewH),
    selected: () => view.selection.selectedRows[0](),
    select: (k) => view.selection.selectRow(k),
    groupRows: (k, a) => view.rows.groupRows(k, a),
    moveRow: (k, t, a) => view.rows.moveRow(k, t, a),
    reordered: () => state.reordered++,
    motion: () => state.mode,
    frame: () => state.frames++,
  });
  return { view, s, drag, state, scroll: () => scroll };
}

/** Presses at `y` and moves by `dys` one after the other (a frame after each), at 16 ms a frame from `t`. */
function dragBy(drag: RowDrag, key: string, y: number, dys: number[], t = 0): number {
  drag.down(key, y);
  for (const dy of dys) {
    y += dy;
    t += 16;
    drag.move(y, t);
    drag.step(t);
  }
  return t;
}

/** Frames until the rows have landed. */
function settle(drag: RowDrag, t: number): number {
  for (let i = 0; i < 200 && (drag.glide.active || drag.lift()); i++) drag.step((t += 16));
  return t;
}

beforeEach(() => localStorage.clear());

describe("dragging rows by their headers", () => {
  it("is a click until the pointer has moved more than 4 pixels up or down", () => {
    const { drag, view } = make();
    drag.down("c1", 50);
    expect(drag.move(54, 16)).toBe(false);
    expect(drag.move(46, 32)).toBe(false);
    expect(drag.up()).toBe(false);
    expect(view.selection.selectedRows[0]()).toEqual([]);
    drag.down("c1", 50);
    expect(drag.move(55, 16)).toBe(true);
    // An unselected row becomes the only selection when the drag starts.
    expect(view.selection.selectedRows[0]()).toEqual(["c1"]);
    expect(drag.up()).toBe(true);
  });

  it("moves a row past the neighbours its edge passes, within its band, and tells once at the end", () => {
    const { drag, view, state } = make();
    dragBy(drag, "c0", 18, [10, 10, 10, 10, 10, 10, 10, 10]);
    expect(view.rows.displayedRows()).toEqual(["c1", "c2", "c0", "c3"]);
    expect(state.reordered).toBe(0);
    drag.up();
    expect(state.reordered).toBe(1);
    // Back up to the top, then a drag that returns to its place reorders nothing.
    dragBy(drag, "c0", 90, [-30, -30, -30]);
    drag.up();
    expect(view.rows.displayedRows()).toEqual(["c0", "c1", "c2", "c3"]);
    dragBy(drag, "c1", 50, [6, -6]);
    drag.up();
    expect(state.reordered).toBe(2);
  });

  it("gathers the selected rows of the band at the grabbed row and carries them together", () => {
    const { drag, view } = make();
    view.selection.clickRow("c0", false, false);
    view.selection.clickRow("c2", true, false);
    drag.down("c2", 90);
    drag.move(96, 16);
    expect(view.rows.displayedRows()).toEqual(["c1", "c0", "c2", "c3"]);
    expect(drag.lift()).toEqual({ keys: ["c0", "c2"], holding: true });
    // The block's bottom passes c3's centre: c3 goes above it.
    drag.move(96 + 20, 32);
    expect(view.rows.displayedRows()).toEqual(["c1", "c3", "c0", "c2"]);
    drag.up();
    expect(drag.lift()).toEqual({ keys: ["c0", "c2"], holding: false });
  });

  it("never reorders across the pinned band or into the generation rows", () => {
    const { drag, view, s } = make();
    s.receive(serverMsg("capture_config", { operation: "mixed", channel_io: ["output", "input", "input", "output"] }));
    view.rows.pinRows(["c0"], true);
    expect(view.rows.displayedRows()).toEqual(["c0", "c1", "c2", "c3", "gen:0", "gen:3"]);
    // A selected block of three rows dragged over the pinned row stops below it.
    view.selection.clickRow("c1", false, false);
    view.selection.clickRow("c3", false, true);
    dragBy(drag, "c2", 90, [-20, -40, -60, -80]);
    expect(view.rows.displayedRows()).toEqual(["c0", "c1", "c2", "c3", "gen:0", "gen:3"]);
    drag.up();
    // Dragged all the way down, it stays above the generation rows.
    dragBy(drag, "c2", 90, [40, 80, 120]);
    drag.up();
    expect(view.rows.displayedRows()).toEqual(["c0", "c1", "c2", "c3", "gen:0", "gen:3"]);
    // A generation row moves among generation rows only; the pinned row stays where it is.
    dragBy(drag, "gen:3", 198, [-20, -20, -100]);
    drag.up();
    expect(view.rows.displayedRows()).toEqual(["c0", "c1", "c2", "c3", "gen:3", "gen:0"]);
    dragBy(drag, "c0", 18, [20, 40]);
    drag.up();
    expect(view.rows.displayedRows()[0]).toBe("c0");
  });

  it("glides: the grabbed row at the pointer, its companion easing in, the others easing to their places", () => {
    const { drag, view } = make();
    view.selection.clickRow("c0", false, false);
    view.selection.clickRow("c2", true, false);
    drag.down("c2", 90);
    drag.move(100, 0);
    drag.step(0);
    // Gathered as c1 c0 c2 c3: the grabbed row 10 pixels down, c0 still where it was, c1 on its way up.
    expect(drag.topOf("c2")).toBe(82);
    expect(drag.topOf("c0")).toBe(0);
    drag.step(16);
    expect(drag.topOf("c0")!).toBeGreaterThan(0);
    expect(drag.topOf("c1")!).toBeLessThan(36);
    expect(drag.topOf("c1")!).toBeGreaterThan(0);
    drag.step(180);
    expect(drag.topOf("c0")).toBe(46);
    expect(drag.topOf("c2")).toBe(82);
    drag.up();
    settle(drag, 180);
    expect(["c0", "c1", "c2", "c3"].map((k) => drag.topOf(k))).toEqual([undefined, undefined, undefined, undefined]);
    expect(drag.lift()).toBe(null);
  });

  it.each(["glide", "snap"] as const)("lands every row at the same place in either motion: %s", (mode) => {
    const { drag, view, state } = make();
    state.mode = mode;
    const t = dragBy(drag, "c0", 18, [15, 15, 15]);
    if (mode === "snap") {
      // Rows jump: every row, the carried one too, sits at its layout place.
      expect(["c0", "c1", "c2", "c3"].map((k) => drag.topOf(k))).toEqual([undefined, undefined, undefined, undefined]);
    } else expect(drag.topOf("c0")).toBe(45);
    drag.up();
    settle(drag, t);
    expect(view.rows.displayedRows()).toEqual(["c1", "c0", "c2", "c3"]);
    expect(drag.glide.active).toBe(false);
    expect(drag.lift()).toBe(null);
  });

  it("autoscrolls the rows near the scrolling area's edges, not while pinned rows are carried", () => {
    const { drag, view, scroll } = make(100);
    dragBy(drag, "c1", 50, [45]);
    expect(scroll()).toBe(12);
    drag.step(100);
    expect(scroll()).toBe(24);
    drag.up();
    view.rows.pinRows(["c0"], true);
    dragBy(drag, "c0", 18, [77]);
    drag.step(200);
    expect(scroll()).toBe(24);
    drag.up();
  });
});

import { describe, expect, it } from "vitest";
import { DEMO_SIGNALS } from "./demoSignals";
import type { Picture } from "./picture";
import { previewDrag, stripBox, type Pan } from "./previewDrag";

// The miniview preview: five rows of 22 pixels (110) in a 55-pixel plot, a 40-pixel miniview.
const W = 434;
function setup(strip: "miniview" | "scrollbar") {
  const H = 55 + (strip === "miniview" ? 40 : 34);
  let pan: Pan = { view: { first: 3000, spp: 11000 / 400 }, scroll: 0 };
  const picture = (): Picture => ({ channels: DEMO_SIGNALS, view: pan.view, scroll: pan.scroll, rowHeight: 22, labels: 34, vbar: true, strip });
  const drag = previewDrag(picture, (p) => (pan = p));
  const press = (x: number, y: number) => drag("down", x, y, W, H);
  const move = (x: number, y: number) => drag("move", x, y, W, H);
  return { press, move, pan: () => pan, picture, H };
}

describe("dragging a waveform preview", () => {
  it("pans the plot both ways: right shows earlier samples, down earlier rows", () => {
    const d = setup("miniview");
    d.press(200, 20);
    d.move(190, 10); // left and up
    expect(d.pan().view.first).toBeCloseTo(3000 + 10 * (11000 / 400));
    expect(d.pan().scroll).toBe(10);
    d.move(190, 100); // far down: held at the first row
    expect(d.pan().scroll).toBe(0);
  });

  it("drags the vertical thumb at the right edge by the rows' scale", () => {
    const d = setup("scrollbar");
    d.press(W - 4, 10);
    d.move(W - 4, 20);
    expect(d.pan().scroll).toBeCloseTo((10 * 110) / 55);
    expect(d.pan().view.first).toBe(3000);
  });

  it("moves the strip's box by the data's scale, and a press outside brings it to the pointer", () => {
    const d = setup("scrollbar");
    d.press(10, d.H - 10); // left of the box: it jumps there, as far as the start allows
    expect(d.pan().view.first).toBe(0);
    const from = d.pan().view.first;
    d.move(10 + W / 20, d.H - 10);
    expect(d.pan().view.first).toBeCloseTo(from + 20000 / 20, 0);
  });

  it("in a miniview with overflowing rows, the box is the rows' share and its height scrolls them", () => {
    const d = setup("miniview");
    const b = stripBox(d.picture(), W, d.H);
    expect(b.y1 - b.y0).toBeCloseTo(40 * (55 / 110));
    d.press((b.x0 + b.x1) / 2, b.y0 + 2);
    d.move((b.x0 + b.x1) / 2, b.y0 + 12);
    expect(d.pan().scroll).toBeCloseTo((10 / 40) * 110);
    expect(d.pan().view.first).toBe(3000);
  });
});

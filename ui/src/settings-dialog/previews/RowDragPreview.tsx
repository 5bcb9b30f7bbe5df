// "Moving a channel up or down": the second row carried down two places by the
// demo, or any row by hand, with the rows gliding or jumping to their places.
import { createSignal, onCleanup } from "solid-js";
import type { StagedCopies } from "../staged";
import { SamplePicker } from "./SamplePicker";
import { DemoActions } from "./DemoActions";
import { createDemo } from "./demo";
import { drawPicture } from "./picture";
import { DEMO_SIGNALS, easeOut } from "./demoSignals";
import { RowDragModel } from "./rowDragModel";

const RH = 26;
const [CLK, DATA, CS, MOSI] = DEMO_SIGNALS;
const ROWS = [CLK, DATA, CS, MOSI];

export function RowDragPreview(p: { staged: StagedCopies }) {
  const demo = createDemo(2600);
  const [frame, setFrame] = createSignal(0);
  let raf = 0;
  const kick = () => {
    if (!raf) raf = requestAnimationFrame(() => ((raf = 0), setFrame((f) => f + 1)));
  };
  onCleanup(() => cancelAnimationFrame(raf));
  const models = { glide: new RowDragModel(ROWS.length, RH, false), snap: new RowDragModel(ROWS.length, RH, true) };
  let byHand = false;
  const reset = () => {
    models.glide = new RowDragModel(ROWS.length, RH, false);
    models.snap = new RowDragModel(ROWS.length, RH, true);
    byHand = false;
    kick();
  };
  // The demo's pointer: grabs the second row at its middle, down two rows between 12 % and 80 %.
  const demoPointer = (t: number) => RH * 1.5 + (t < 0.12 ? 0 : t > 0.8 ? 1 : easeOut((t - 0.12) / 0.68)) * 2 * RH;

  const sample = (key: "glide" | "snap") => ({
    label: key === "glide" ? "Follows the pointer" : "Snaps into place",
    value: key,
    drag: (kind: "down" | "move" | "up", _x: number, y: number) => {
      const m = models[key];
      if (kind === "down") {
        if (!byHand) reset();
        byHand = true;
        demo.reset();
        models[key].press(y);
      } else if (kind === "move") m.move(y, performance.now());
      else m.release();
      kick();
    },
    draw: (ctx: CanvasRenderingContext2D, w: number, h: number, pal: Parameters<typeof drawPicture>[4]) => {
      frame();
      const t = demo.t();
      const now = performance.now();
      if (t > 0 && t < 1 && byHand) reset();
      if (t === 0 && !byHand) models[key] = new RowDragModel(ROWS.length, RH, key === "snap");
      const m = models[key];
      const demoHeld = !byHand && t > 0 && t < 0.8;
      if (demoHeld) {
        if (m.lifted === null) m.press(RH * 1.5);
        m.move(demoPointer(t), now);
      } else if (!byHand && m.lifted !== null) m.release();
      const { tops, moving } = m.tops(now);
      if (moving) kick();
      drawPicture(
        ctx,
        w,
        h,
        {
          channels: ROWS,
          view: { first: 0, spp: 20000 / (w - 52) },
          rowHeight: RH,
          labels: 52,
          lifted: m.lifted ?? undefined,
          offsets: tops.map((top, i) => top - i * RH),
          cursor: demoHeld ? { x: 40, y: demoPointer(t), pressed: true } : undefined,
        },
        pal,
      );
    },
  });
  return (
    <>
      <SamplePicker value={p.staged.rowDragMotion.get()} height={RH * 4} onPick={p.staged.rowDragMotion.set} samples={[sample("glide"), sample("snap")]} />
      <DemoActions demo={demo} onReset={reset} />
    </>
  );
}

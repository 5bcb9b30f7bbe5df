// One clickable preview per value of a setting; a press that moves more than 3 pixels is a drag, not a pick.
import { For } from "solid-js";
import { PreviewCanvas, type CanvasPointer } from "./PreviewCanvas";
import type { Palette } from "../../theme/themes";

export type Sample<T> = {
  label: string;
  value: T;
  draw: (ctx: CanvasRenderingContext2D, w: number, h: number, pal: Palette) => void;
  height?: number;
  drag?: CanvasPointer;
};

export function SamplePicker<T>(p: { value: T; height: number; samples: Sample<T>[]; onPick: (v: T) => void }) {
  return (
    <div class="preview-samples">
      <For each={p.samples}>
        {(s) => {
          let x0 = 0;
          let y0 = 0;
          let moved = false;
          return (
            <button
              class="preview-sample"
              classList={{ active: s.value === p.value }}
              onPointerDown={(e) => {
                x0 = e.clientX;
                y0 = e.clientY;
                moved = false;
              }}
              onPointerMove={(e) => {
                if (e.buttons & 1 && Math.hypot(e.clientX - x0, e.clientY - y0) > 3) moved = true;
              }}
              onClick={() => {
                if (!moved) p.onPick(s.value);
              }}
            >
              <PreviewCanvas height={s.height ?? p.height} draw={s.draw} onPointer={s.drag} grab={!!s.drag} />
              <span class="preview-sample-label">{s.label}</span>
            </button>
          );
        }}
      </For>
    </div>
  );
}

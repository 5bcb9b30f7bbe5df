// A canvas sized to its element, drawn at the device pixel ratio, redrawn when what it reads changes.
import { createEffect, createSignal, onCleanup, onMount } from "solid-js";
import { drawingPaletteFor } from "./palette";
import type { Palette } from "../../theme/themes";

export type CanvasPointer = (kind: "down" | "move" | "up", x: number, y: number, w: number, h: number) => void;

export function PreviewCanvas(p: {
  height: number;
  draw: (ctx: CanvasRenderingContext2D, w: number, h: number, pal: Palette) => void;
  theme?: () => string;
  onPointer?: CanvasPointer;
  onWheel?: (e: WheelEvent, x: number, w: number) => void;
  grab?: boolean;
  title?: string;
}) {
  let canvas!: HTMLCanvasElement;
  const [size, setSize] = createSignal({ width: 0, ratio: 1 });
  let width = 0;
  const redraw = () => {
    width = size().width;
    if (!width) return;
    const ratio = size().ratio;
    const bw = Math.round(width * ratio);
    const bh = Math.round(p.height * ratio);
    if (canvas.width !== bw || canvas.height !== bh) {
      canvas.width = bw;
      canvas.height = bh;
    }
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    p.draw(ctx, width, p.height, drawingPaletteFor(p.theme?.()));
  };
  onMount(() => {
    let frame = 0;
    const ro = new ResizeObserver(() => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        setSize({ width: canvas.clientWidth, ratio: window.devicePixelRatio || 1 });
      });
    });
    ro.observe(canvas);
    onCleanup(() => {
      ro.disconnect();
      cancelAnimationFrame(frame);
    });
  });
  createEffect(redraw);
  const at = (e: PointerEvent | MouseEvent) => {
    const r = canvas.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top] as const;
  };
  const down = (e: PointerEvent) => {
    if (!p.onPointer || e.button !== 0) return;
    canvas.setPointerCapture?.(e.pointerId);
    p.onPointer("down", ...at(e), width, p.height);
  };
  return (
    <canvas
      ref={canvas}
      class="preview-canvas"
      classList={{ grab: p.grab }}
      title={p.title}
      style={{ width: "100%", height: p.height + "px", display: "block" }}
      onPointerDown={down}
      onPointerMove={(e) => p.onPointer && e.buttons & 1 && p.onPointer("move", ...at(e), width, p.height)}
      onPointerUp={(e) => p.onPointer?.("up", ...at(e), width, p.height)}
      onWheel={(e) => {
        if (!p.onWheel) return;
        e.preventDefault();
        p.onWheel(e, at(e)[0], width);
      }}
    />
  );
}

// "Signal color: …" — a curve track's colour from nine swatches or a colour input.
import { For, createEffect, createSignal, onMount } from "solid-js";
import { DialogFrame } from "../kit/DialogFrame";
import { CancelApply } from "../kit/CancelApply";
import { useEscape } from "../kit/useEscape";
import { NINE_COLORS } from "../devices/profiles";
import { drawingPalette } from "../theme/themes";
import { canvasHex } from "./colourNormal";

const PREVIEW: ReadonlyArray<[number, number]> = [
  [6, 34],
  [42, 14],
  [78, 30],
  [114, 8],
  [150, 26],
  [186, 12],
  [234, 22],
];

export function ColorDialog(props: { name: string; label: string; color: string; scriptColor: string; onApply: (c: string) => void; onClose: () => void }) {
  const norm = (c: string) => canvasHex(c, drawingPalette().textDim);
  const [pick, setPick] = createSignal(norm(props.color));
  let canvas: HTMLCanvasElement | undefined;
  const draw = () => {
    const ctx = canvas?.getContext("2d");
    if (!ctx || !canvas) return;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.strokeStyle = pick();
    ctx.fillStyle = pick();
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    PREVIEW.forEach(([x, y], i) => (i ? ctx.lineTo(x, y) : ctx.moveTo(x, y)));
    ctx.stroke();
    for (const [x, y] of PREVIEW) ctx.fillRect(x - 1.5, y - 1.5, 3, 3);
  };
  onMount(() => createEffect(draw));
  useEscape(() => props.onClose());
  return (
    <div onClick={(e) => (e.target as HTMLElement).classList.contains("modal-backdrop") && props.onClose()}>
      <DialogFrame
        title={"Signal color: " + props.name + (props.label ? " · " + props.label : "")}
        onClose={props.onClose}
        narrow
        foot={
          <>
            <button
              class="ghost-btn"
              disabled={pick().toLowerCase() === norm(props.scriptColor).toLowerCase()}
              onClick={() => setPick(norm(props.scriptColor))}
            >
              Script color
            </button>
            <CancelApply onApply={() => props.onApply(pick())} onClose={props.onClose} />
          </>
        }
      >
        <div class="color-swatches">
          <For each={NINE_COLORS}>
            {(c) => (
              <button class="color-swatch" classList={{ picked: norm(c) === pick() }} style={{ background: c }} title={c} onClick={() => setPick(norm(c))} />
            )}
          </For>
          <input type="color" value={pick()} onInput={(e) => setPick(norm(e.currentTarget.value))} />
          <span class="color-hex">{pick().toUpperCase()}</span>
        </div>
        <canvas class="color-preview" ref={canvas} width={240} height={42} />
      </DialogFrame>
    </div>
  );
}

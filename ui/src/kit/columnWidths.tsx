// Resizable columns: one width list per view kind, shared by every instance
// of that view for the life of the page; the content column takes the rest.
import { createSignal, type Accessor, type JSX } from "solid-js";

export type ColumnWidths = { widths: Accessor<number[]>; setWidth: (i: number, w: number) => void; template: () => string };

const kinds = new Map<string, ColumnWidths>();

export function columnWidths(kind: string, initial: number[]): ColumnWidths {
  let c = kinds.get(kind);
  if (!c) {
    const [widths, setWidths] = createSignal(initial);
    c = {
      widths,
      setWidth: (i, w) => setWidths((l) => l.map((x, j) => (j === i ? Math.max(36, w) : x))),
      template: () => [...widths().map((w) => `${w}px`), "1fr"].join(" "),
    };
    kinds.set(kind, c);
  }
  return c;
}

/** A resizable header: its label and the handle at its right edge. */
export function ColHead(props: { cols: ColumnWidths; i: number; children: JSX.Element }) {
  const press = (e: PointerEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const x0 = e.clientX;
    const w0 = props.cols.widths()[props.i];
    const el = e.currentTarget as HTMLElement;
    el.setPointerCapture?.(e.pointerId);
    const move = (m: PointerEvent) => props.cols.setWidth(props.i, w0 + m.clientX - x0);
    const stop = () => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", stop);
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", stop);
  };
  return (
    <div class="pview-hcell">
      <span class="rv-hlabel">{props.children}</span>
      <span class="col-rs" onPointerDown={press} />
    </div>
  );
}

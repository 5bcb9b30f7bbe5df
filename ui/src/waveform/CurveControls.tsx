// The slider and the resize grip in a curve track's header.
import { Show } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { gripSize, sliderCenter, sliderThumb } from "./curveControlGeometry";

export function VacSlider(props: { view: WorkspaceView; trackKey: string; height: number }) {
  const vv = () => props.view.rows.vacViews[0]()[props.trackKey] ?? {};
  const zoom = () => vv().zoom ?? 1;
  const thumb = () => sliderThumb(zoom(), vv().center ?? 0.5, props.height);
  const down = (e: PointerEvent) => {
    e.stopPropagation();
    e.preventDefault();
    const el = e.currentTarget as HTMLElement;
    const box = el.getBoundingClientRect();
    const t = thumb();
    const y0 = e.clientY - box.top;
    // A press outside the thumb grabs its middle.
    const grab = y0 >= t.top && y0 <= t.top + t.h ? y0 - t.top : t.h / 2;
    const at = (y: number) => props.view.rows.setVacView(props.trackKey, { center: sliderCenter(y, grab, t.h, props.height, zoom()) });
    at(y0);
    el.setPointerCapture(e.pointerId);
    const move = (m: PointerEvent) => at(m.clientY - box.top);
    const up = () => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", up);
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", up);
  };
  return (
    <Show when={zoom() > 1}>
      <div
        class="vac-scroll"
        title="Drag to slide the curve up or down"
        style={{ height: `${props.height}px` }}
        onPointerDown={down}
        onClick={(e) => e.stopPropagation()}
      >
        <div class="vac-thumb" style={{ top: `${thumb().top}px`, height: `${thumb().h}px` }} />
      </div>
    </Show>
  );
}

export function VacGrip(props: { view: WorkspaceView; trackKey: string; size: number; unitH: number }) {
  const down = (e: PointerEvent) => {
    e.stopPropagation();
    e.preventDefault();
    const el = e.currentTarget as HTMLElement;
    const y0 = e.clientY;
    const start = props.size;
    el.setPointerCapture(e.pointerId);
    const move = (m: PointerEvent) => {
      const size = gripSize(start, m.clientY - y0, props.unitH);
      if (size !== (props.view.rows.vacViews[0]()[props.trackKey]?.size ?? start)) props.view.rows.setVacView(props.trackKey, { size });
    };
    const up = () => {
      el.removeEventListener("pointermove", move);
      el.removeEventListener("pointerup", up);
      el.removeEventListener("pointercancel", up);
    };
    el.addEventListener("pointermove", move);
    el.addEventListener("pointerup", up);
    el.addEventListener("pointercancel", up);
  };
  return <div class="vac-grip" title="Drag to resize this track, 1 to 5 channel heights" onPointerDown={down} onClick={(e) => e.stopPropagation()} />;
}

// The Markers View: the workspace's markers with their positions; select,
// hover, find by time window, centre the waveform on one, or remove it.
import { For, Show, createEffect, createMemo, createSignal } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { readMarkers, type MarkerRec } from "../viewmodel/annotationRecords";
import { ColHead, columnWidths } from "./columns";
import { ContextMenu } from "../kit/ContextMenu";
import { ResetFilters, TimeFilter } from "./FilterCells";
import { emptyFilterTexts } from "./filterTexts";
import { markerPositionText, markerRows } from "./markerRows";
import { createFilterTexts, createViewBase } from "./viewBase";

const ROW_H = 24;
const MK_COLS = columnWidths("markers", [90]);

export function MarkersView(props: { ws: WorkspaceView }) {
  const ws = props.ws;
  const base = createViewBase(ws, "markers");
  const f = createFilterTexts(base.stored, base.write);
  const markers = createMemo(() => readMarkers(ws.conn.annotations().markers));
  const rows = createMemo(() => {
    const rf = f.rowFilter(base.sampleRate(), base.stateMode());
    return markerRows(markers(), rf.from, rf.to);
  });
  const clock = () => ({ rate: base.sampleRate(), stateMode: base.stateMode() });
  createEffect(() => {
    const id = base.ops.selectedMarker();
    if (id !== null && !markers().some((m) => m.id === id)) base.ops.selectMarker(null);
  });
  const visible = (m: MarkerRec) => {
    const v = base.ops.visibleRange();
    return !!v && m.sample >= v.first && m.sample < v.end;
  };
  const [menu, setMenu] = createSignal<{ x: number; y: number; m: MarkerRec } | null>(null);
  const selIndex = () => rows().findIndex((m) => m.id === base.ops.selectedMarker());
  return (
    <div class="pview markersview" style={{ "--mk-cols": MK_COLS.template() }}>
      <div class="pview-filters">
        <div class="pview-fcell">
          <ResetFilters f={f} reset={() => f.set(emptyFilterTexts())} />
        </div>
        <div class="pview-fcell mv-window">
          <TimeFilter f={f} field="from" stateMode={base.stateMode()} />
          <TimeFilter f={f} field="to" stateMode={base.stateMode()} />
        </div>
      </div>
      <div class="pview-head">
        <ColHead cols={MK_COLS} i={0}>Marker</ColHead>
        <div class="pview-hcell">{base.stateMode() ? "Sample" : "Time"}</div>
      </div>
      <div class="vlist" onPointerLeave={() => base.ops.setHoverMarker(null)}>
        <div class="vlist-inner" style={{ height: `${rows().length * ROW_H}px` }}>
          <For each={rows()}>
            {(m, i) => (
              <div
                class="prow"
                classList={{ "prow-sel": m.id === base.ops.selectedMarker(), "prow-visible": visible(m) }}
                style={{ top: `${i() * ROW_H}px` }}
                onPointerEnter={() => base.ops.setHoverMarker(m.id)}
                onClick={() => base.ops.selectMarker(m.id)}
                onDblClick={() => base.ops.revealSample(m.sample)}
                onContextMenu={(e) => {
                  e.preventDefault();
                  base.ops.selectMarker(m.id);
                  if (!m.trigger) setMenu({ x: e.clientX, y: e.clientY, m });
                }}
              >
                <span class="prow-vis-bar" style={{ background: m.trigger ? "var(--trigger)" : "var(--marker)" }} />
                <span class="pcell mv-mk" style={{ color: m.trigger ? "var(--trigger)" : undefined }}>
                  {m.label}
                </span>
                <span class="pcell">{markerPositionText(m.sample, clock())}</span>
              </div>
            )}
          </For>
          <Show when={selIndex() >= 0}>
            <div class="psel-outline" style={{ top: `${selIndex() * ROW_H}px`, height: `${ROW_H}px` }} />
          </Show>
        </div>
        <Show when={rows().length === 0}>
          <div class="hint mv-empty">
            {f.empty() ? "No marker yet. Use “Add marker” in the Annotations menu or the waveform right-click." : "No marker in this time window."}
          </div>
        </Show>
      </div>
      <Show when={menu()}>
        {(mm) => (
          <ContextMenu
            x={mm().x}
            y={mm().y}
            items={[{ label: "Remove marker " + mm().m.label, action: () => ws.conn.removeMarker(mm().m.id) }]}
            onClose={() => setMenu(null)}
          />
        )}
      </Show>
    </div>
  );
}

// The Markers View: the workspace's markers with their positions; select,
// hover, find by time window, centre the waveform on one, or remove it.
import { Show, createEffect, createMemo } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { readMarkers, type MarkerRec } from "../viewmodel/annotationRecords";
import { columnWidths } from "../kit/columnWidths";
import { createContextMenu } from "../kit/ContextMenu";
import { ListHead } from "../kit/ListHead";
import { ResetFilters, TimeFilter } from "./FilterCells";
import { markerPositionText, markerRows } from "./markerRows";
import { ShortList } from "./ShortList";
import { createFilterTexts, createViewBase } from "./viewBase";

const MK_COLS = columnWidths("markers", [90]);

export function MarkersView(props: { ws: WorkspaceView }) {
  const ws = props.ws;
  const base = createViewBase(ws, "markers");
  const f = createFilterTexts(base);
  const markers = createMemo(() => readMarkers(ws.conn.annotations.annotations().markers));
  const rows = createMemo(() => {
    const rf = f.rowFilter(base.sampleRate(), base.stateMode());
    return markerRows(markers(), rf.from, rf.to);
  });
  createEffect(() => {
    const id = base.ops.selectedMarker();
    if (id !== null && !markers().some((m) => m.id === id)) base.ops.selectMarker(null);
  });
  const visible = (m: MarkerRec) => {
    const v = base.ops.visibleRange();
    return !!v && m.sample >= v.first && m.sample < v.end;
  };
  const menu = createContextMenu<MarkerRec>();
  const selIndex = () => rows().findIndex((m) => m.id === base.ops.selectedMarker());
  return (
    <div class="pview markersview" style={{ "--mk-cols": MK_COLS.template() }}>
      <ListHead
        cols={MK_COLS}
        columns={[
          { head: () => "Marker", filter: () => <ResetFilters f={f} /> },
          {
            head: () => (base.stateMode() ? "Sample" : "Time"),
            filterClass: "mv-window",
            filter: () => (
              <>
                <TimeFilter f={f} field="from" stateMode={base.stateMode()} primary />
                <TimeFilter f={f} field="to" stateMode={base.stateMode()} />
              </>
            ),
          },
        ]}
      />
      <ShortList
        rows={rows}
        selIndex={selIndex}
        onPointerLeave={() => base.ops.setHoverMarker(null)}
        renderRow={(m) => (
          <div
            class="prow"
            classList={{ "prow-sel": m.id === base.ops.selectedMarker(), "prow-visible": visible(m) }}
            onPointerEnter={() => base.ops.setHoverMarker(m.id)}
            onClick={() => base.ops.selectMarker(m.id)}
            onDblClick={() => base.ops.revealSample(m.sample)}
            onContextMenu={(e) => {
              e.preventDefault();
              base.ops.selectMarker(m.id);
              if (!m.trigger) menu.open(e, m);
            }}
          >
            <span class="prow-vis-bar" style={{ background: m.trigger ? "var(--trigger)" : "var(--marker)" }} />
            <span class="pcell mv-mk" style={{ color: m.trigger ? "var(--trigger)" : undefined }}>
              {m.label}
            </span>
            <span class="pcell">{markerPositionText(m.sample, base.clock())}</span>
          </div>
        )}
      >
        <Show when={rows().length === 0}>
          <div class="hint mv-empty">
            {f.empty() ? "No marker yet. Use “Add marker” in the Annotations menu or the waveform right-click." : "No marker in this time window."}
          </div>
        </Show>
      </ShortList>
      <menu.Menu items={(m) => [{ label: "Remove marker " + m.label, action: () => ws.conn.annotations.removeMarker(m.id) }]} />
    </div>
  );
}

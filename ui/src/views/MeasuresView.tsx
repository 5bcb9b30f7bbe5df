// The Measures View: every measure with its two markers, channel and
// results; select, filter, show in the waveform, customise or remove.
import { For, Show, createEffect, createMemo, createSignal } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { GENERATOR_KEY } from "../stores/keys";
import { measureValueText, readMarkers } from "../viewmodel/annotationRecords";
import { columnWidths } from "../kit/columnWidths";
import { createContextMenu } from "../kit/ContextMenu";
import { ListHead } from "../kit/ListHead";
import { ChannelsPick, ContentFilter, ResetFilters, TimeFilter } from "./FilterCells";
import { MeasureKindsDialog } from "./MeasureKindsDialog";
import { measureRows, measureShown, readMeasureList, type MeasureRow } from "./measureRows";
import { Pictogram } from "./Pictogram";
import { ShortList } from "./ShortList";
import { positionText } from "./rowTexts";
import { createFilterTexts, createViewBase } from "./viewBase";

const MV_COLS = columnWidths("measures", [140, 140, 52]);

export function MeasuresView(props: { ws: WorkspaceView }) {
  const ws = props.ws;
  const conn = ws.conn;
  const base = createViewBase(ws, "measures");
  const f = createFilterTexts(base);
  const all = createMemo(() => measureRows(readMeasureList(conn.annotations.annotations().measures), readMarkers(conn.annotations.annotations().markers)));
  const rows = createMemo(() => {
    const rf = f.rowFilter(base.sampleRate(), base.stateMode());
    const t = f.texts();
    return all().filter((r) => measureShown(r, rf.from, rf.to, t.channels, t.content, base.stateMode(), base.sampleRate()));
  });
  const chans = createMemo(() => {
    ws.capture.dataVersion[0]();
    return conn.channels();
  });
  createEffect(() => {
    const id = base.ops.selectedMeasure();
    if (id !== null && !all().some((r) => r.m.id === id)) base.ops.selectMeasure(null);
  });
  const visible = (r: MeasureRow) => {
    const v = base.ops.visibleRange();
    return !!v && r.start.sample < v.end && r.end.sample >= v.first;
  };
  const menu = createContextMenu<MeasureRow>();
  const [customize, setCustomize] = createSignal<MeasureRow | null>(null);
  const selIndex = () => rows().findIndex((r) => r.m.id === base.ops.selectedMeasure());
  return (
    <div class="pview measuresview" style={{ "--mv-cols": MV_COLS.template() }}>
      <ListHead
        cols={MV_COLS}
        columns={[
          { head: () => "Start marker", filter: () => <TimeFilter f={f} field="from" stateMode={base.stateMode()} /> },
          { head: () => "End marker", filter: () => <TimeFilter f={f} field="to" stateMode={base.stateMode()} /> },
          { head: () => "Ch.", filter: () => <ChannelsPick f={f} channels={chans()} /> },
          {
            head: () => "Content",
            filter: () => (
              <>
                <ContentFilter f={f} />
                <ResetFilters f={f} />
              </>
            ),
          },
        ]}
      />
      <ShortList
        rows={rows}
        selIndex={selIndex}
        renderRow={(r) => {
          const ch = () => chans().find((c) => c.index === r.m.channel % GENERATOR_KEY);
          const gen = r.m.channel >= GENERATOR_KEY;
          return (
            <div
              class="prow"
              classList={{ "prow-sel": r.m.id === base.ops.selectedMeasure(), "prow-visible": visible(r) }}
              onClick={() => base.ops.selectMeasure(r.m.id)}
              onDblClick={() => base.ops.goToRange(r.start.sample, r.end.sample)}
              onContextMenu={(e) => {
                e.preventDefault();
                base.ops.selectMeasure(r.m.id);
                menu.open(e, r);
              }}
            >
              <span class="prow-vis-bar" style={{ background: ch()?.color ?? "var(--text-dim)" }} />
              <span class="pcell">
                <b class="mv-mk">{r.start.label}</b> {positionText(r.start.sample, base.clock())}
              </span>
              <span class="pcell">
                <b class="mv-mk">{r.end.label}</b> {positionText(r.end.sample, base.clock())}
              </span>
              <span class="pcell" style={{ color: ch()?.color }} title={ws.rows.labelOf(r.m.channel % GENERATOR_KEY)}>
                {(ch()?.ch_label ?? "") + (gen ? " out" : "")}
              </span>
              <span class="pcell pcell-content">
                <Show when={!r.m.computing} fallback={<span class="mv-calc">Calculating…</span>}>
                  <For each={r.m.results}>
                    {(res) => (
                      <span class="mv-item">
                        <Pictogram kind={res.kind} />
                        {measureValueText(res, r.m, base.stateMode(), base.sampleRate(), r.end.sample - r.start.sample)}
                      </span>
                    )}
                  </For>
                </Show>
              </span>
            </div>
          );
        }}
      >
        <Show when={rows().length === 0}>
          <div class="hint mv-empty">
            {f.empty() ? "No measure yet. Use “Add standard measure” or “Add custom measure” in the Annotations menu." : "No measure matches the filter."}
          </div>
        </Show>
      </ShortList>
      <menu.Menu
        items={(r) => [
          { label: "Show measure in waveform", action: () => base.ops.zoomToRange(r.start.sample, r.end.sample) },
          { label: "Customize measure", action: () => setCustomize(r) },
          { label: "Remove measure", action: () => conn.annotations.removeMeasure(r.m.id) },
        ]}
      />
      <Show when={customize()}>
        {(c) => (
          <MeasureKindsDialog
            title="Customize measure"
            confirmLabel="Apply"
            initial={{
              kinds: c().m.kinds.length ? c().m.kinds : c().m.results.map((x) => x.kind),
              timePrecision: c().m.timePrecision,
              freqPrecision: c().m.freqPrecision,
            }}
            onConfirm={(k) => conn.annotations.setMeasureKinds(c().m.id, k.kinds, k.timePrecision, k.freqPrecision)}
            onClose={() => setCustomize(null)}
          />
        )}
      </Show>
    </div>
  );
}

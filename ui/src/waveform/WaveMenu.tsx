// The waveform's context menu: image export on the plot, and what can be
// done with the row under the pointer or the selection.
import { Show, createSignal } from "solid-js";
import { channelIndexOf, channelKeyOf, isCurveKey, isGenerationKey } from "../viewmodel/workspaceView";
import { copyImage, saveImage } from "./imageExport";
import { useEscape } from "../kit/useEscape";
import { Menu, MenuItem, MenuSeparator } from "../kit/Menu";
import type { MenuPlace, WaveModel } from "./waveModel";
import { annotateOf } from "../annotate";
import { STANDARD_KINDS, TRIGGER_ANCHORED, anchoredOnTrigger, menuTargets } from "../annotate";
import { readMarkers, readMeasures, type MeasureRec } from "../viewmodel/annotationRecords";
import { MeasureKindsDialog } from "../views";
import { laneAt } from "./measureLanes";
import { RULER_H } from "./overlayMetrics";

type KindsAsk = null | { custom: true } | { custom: false; m: MeasureRec };

function GenerationFill(props: { m: WaveModel; row: string; choose: (f: () => void) => () => void }) {
  const fill = (source: "capture" | "high" | "low") =>
    props.choose(() => props.m.v.conn.generation.fillGenerationChannel(channelIndexOf(props.row) ?? 0, source));
  return (
    <>
      <MenuItem onClick={fill("capture")}>Copy the capture</MenuItem>
      <MenuItem onClick={fill("high")}>Set to high level</MenuItem>
      <MenuItem onClick={fill("low")}>Set to low level</MenuItem>
    </>
  );
}

function MenuBody(props: { m: WaveModel; menu: () => MenuPlace; viewImage: () => Promise<Blob>; askKinds: (a: KindsAsk) => void }) {
  const m = props.m;
  const v = m.v;
  const menu = props.menu;
  useEscape(() => m.setMenu(null));
  const all = () => m.rows();
  const selected = () => (menu().row ? v.selection.selectedRows[0]().includes(menu().row!) : false);
  const keep = () => (selected() ? v.selection.selectedRows[0]() : menu().row ? [menu().row!] : []);
  const sel = () => v.selection.selectedRows[0]().filter((k) => !k.startsWith("gen:"));
  const allPinned = () => sel().length > 0 && sel().every((k) => v.rows.pinnedRows[0]().has(k));
  const choose = (f: () => void) => () => {
    f();
    m.setMenu(null);
  };
  return (
    <Menu class="wf-context" style={{ left: `${menu().x}px`, top: `${menu().y}px` }}>
      <Show when={menu().plot}>
        <PlotEntries m={m} menu={menu} choose={choose} askKinds={props.askKinds} viewImage={props.viewImage} />
      </Show>
      <Show when={menu().row}>
        <Show when={menu().plot}>
          <MenuSeparator />
        </Show>
        <Show when={!menu().plot && isCurveKey(menu().row!)}>
          <MenuItem
            title={(m.look.trackOf(menu().row!)?.desc.min ?? 0) > 0 ? undefined : "This curve reaches zero or below, which has no logarithm"}
            onClick={choose(() => v.rows.toggleVacLog(menu().row!))}
          >
            {v.rows.vacViews[0]()[menu().row!]?.log ? "Linear scale" : "Logarithmic scale"}
          </MenuItem>
          <MenuSeparator />
        </Show>
        <MenuItem disabled={keep().length >= all().length} onClick={choose(() => v.rows.hideOtherRows(keep(), all()))}>
          Hide other channels
        </MenuItem>
        <Show when={selected() && sel().length > 0}>
          <MenuItem onClick={choose(() => v.rows.pinRows(sel(), !allPinned()))}>{allPinned() ? "Unpin selection" : "Pin selection"}</MenuItem>
        </Show>
        <Show when={selected()}>
          <MenuItem disabled={v.selection.selectedRows[0]().length >= all().length} onClick={choose(() => v.rows.hideRows(v.selection.selectedRows[0]()))}>
            Hide selection
          </MenuItem>
        </Show>
        <Show when={isGenerationKey(menu().row!)}>
          <GenerationFill m={m} row={menu().row!} choose={choose} />
        </Show>
        <Show when={isCurveKey(menu().row!)}>
          <MenuItem onClick={choose(() => m.setColorFor(menu().row!))}>Change signal color…</MenuItem>
        </Show>
      </Show>
    </Menu>
  );
}

// Over a marker, then a measure of the row, then the plot's own entries.
function PlotEntries(props: {
  m: WaveModel;
  menu: () => MenuPlace;
  choose: (f: () => void) => () => void;
  askKinds: (a: KindsAsk) => void;
  viewImage: () => Promise<Blob>;
}) {
  const v = props.m.v;
  const conn = v.conn;
  const choose = props.choose;
  const row = () => props.menu().row;
  const markers = () => readMarkers(conn.annotations.annotations().markers);
  const measures = () => readMeasures(conn.annotations.annotations().measures);
  const targets = () => {
    const s = props.menu().sample;
    const vp = v.viewport.current[0]();
    if (s === null || !v.showAnnotations[0]()) return { marker: null, measure: null };
    const ch = row() ? channelKeyOf(row()!) : null;
    const i = row() ? props.m.rows().indexOf(row()!) : -1;
    // The pointer's height below the row's signal band picks the lane.
    const laneY = i < 0 ? -1 : props.menu().py - (RULER_H + props.m.headerTop(i) + props.m.bandH(i));
    const inLane =
      ch === null
        ? null
        : laneAt(
            props.m.boxes().map((b) => b.lane),
            ch,
            laneY,
            s,
          );
    return menuTargets(markers(), measures(), { sample: s, x: props.menu().px, channel: ch }, vp.first, vp.spp, typeof inLane === "number" ? inLane : null);
  };
  return (
    <>
      <Show when={v.capture.hasData()}>
        <Show when={targets().marker}>
          {(k) => (
            <>
              <MenuItem onClick={choose(() => conn.annotations.removeMarker(k().id))}>{"Remove marker " + k().label}</MenuItem>
              <MenuSeparator />
            </>
          )}
        </Show>
        <Show when={targets().measure}>
          {(ms) => (
            <>
              <MenuItem
                disabled={anchoredOnTrigger(ms(), markers())}
                title={anchoredOnTrigger(ms(), markers()) ? TRIGGER_ANCHORED : undefined}
                onClick={choose(() => annotateOf(v).startMoveMeasure(ms(), props.menu().sample ?? 0))}
              >
                Move measure
              </MenuItem>
              <MenuItem onClick={choose(() => props.askKinds({ custom: false, m: ms() }))}>Customize measure</MenuItem>
              <MenuItem onClick={choose(() => conn.annotations.removeMeasure(ms().id))}>Remove measure</MenuItem>
              <MenuSeparator />
            </>
          )}
        </Show>
        <MenuItem onClick={choose(() => annotateOf(v).startAddMarker())}>Add marker</MenuItem>
        <Show when={!row() || !isCurveKey(row()!)}>
          <MenuItem onClick={choose(() => annotateOf(v).startAddMeasure())}>Add standard measure</MenuItem>
          <MenuItem onClick={choose(() => props.askKinds({ custom: true }))}>Add custom measure</MenuItem>
        </Show>
        <Show when={measures().length > 0}>
          <MenuItem onClick={choose(() => conn.annotations.clearMeasures())}>Remove all measures</MenuItem>
        </Show>
        <MenuSeparator />
      </Show>
      <MenuItem onClick={choose(() => void saveImage(props.viewImage()))}>Save image as…</MenuItem>
      <MenuItem onClick={choose(() => void copyImage(props.viewImage()))}>Copy image</MenuItem>
    </>
  );
}

export function WaveMenu(props: { m: WaveModel; viewImage: () => Promise<Blob> }) {
  const [ask, setAsk] = createSignal<KindsAsk>(null);
  const v = props.m.v;
  return (
    <>
      <Show when={props.m.menu()}>{(menu) => <MenuBody m={props.m} menu={menu} viewImage={props.viewImage} askKinds={setAsk} />}</Show>
      <Show when={ask()}>
        {(a) => {
          const asked = a();
          return asked.custom ? (
            <MeasureKindsDialog
              title="Custom measure"
              confirmLabel="Place markers"
              initial={{ kinds: STANDARD_KINDS, timePrecision: 4, freqPrecision: 4 }}
              onConfirm={(k) => annotateOf(v).startAddMeasure(k)}
              onClose={() => setAsk(null)}
            />
          ) : (
            <MeasureKindsDialog
              title="Customize measure"
              confirmLabel="Apply"
              initial={{ kinds: asked.m.results.map((r) => r.kind), timePrecision: asked.m.timePrecision, freqPrecision: asked.m.freqPrecision }}
              onConfirm={(k) => v.conn.annotations.setMeasureKinds(asked.m.id, k.kinds, k.timePrecision, k.freqPrecision)}
              onClose={() => setAsk(null)}
            />
          );
        }}
      </Show>
    </>
  );
}

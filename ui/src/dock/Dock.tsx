// The dock on the left of a tab: a column of collapsible cards, each open or
// closed per tab and saved with the tab's UI state.
import { For, Show, createMemo, createSignal, type JSX } from "solid-js";
import type { WorkspaceView } from "../waveform/workspaceView";
import { ConfirmDialog } from "../app/dialogs";
import { annotateOf } from "../annotate/annotateOf";
import { readMarkers } from "../waveform/overlayAnnotations";
import { VIEWS } from "../views/registry";
import { bottomView } from "../views/BottomViews";
import { MeasureKindsDialog } from "../views/MeasureKindsDialog";
import { CUSTOM_INITIAL } from "../views/measureKinds";
import { CARDS, LOCKED_TITLE, annotationCounts, readDockOpen, writeDockOpen } from "./cards";
import "./dock.css";
import { DockEntry } from "./DockEntry";
import { OverlayCard } from "./OverlayCard";
import { ProtocolsCard } from "../panels/protocols/ProtocolsCard";
import { PatternCard, PatternMark } from "../panels/pattern/PatternCard";
import { BuildersCard } from "../panels/builders/BuildersCard";

function Card(props: { ws: WorkspaceView; title: string; mark?: JSX.Element; children: JSX.Element }) {
  const def = CARDS.find((c) => c.title === props.title);
  const open = () => readDockOpen(props.ws.dockOpen[0]())[props.title] ?? def?.open ?? true;
  const locked = () => !!def?.locks && props.ws.isCapturing();
  const toggle = () => props.ws.dockOpen[1](writeDockOpen({ ...readDockOpen(props.ws.dockOpen[0]()), [props.title]: !open() }));
  return (
    <div class="dock-card" classList={{ locked: locked(), open: open() }} title={locked() ? LOCKED_TITLE : undefined}>
      <button class="dock-card-head" onClick={toggle}>
        <span class="dock-card-arrow">{open() ? "▾" : "▸"}</span> {props.title}
        {props.mark}
      </button>
      <Show when={open()}>
        <div class="dock-card-body" inert={locked() || undefined}>
          {props.children}
        </div>
      </Show>
    </div>
  );
}

function ViewsCard(props: { ws: WorkspaceView }) {
  const [shown, setShown] = bottomView(props.ws);
  return (
    <For each={VIEWS}>
      {(v) => (
        <DockEntry title={v.title} marked={shown() === v.key} markTitle="This view is open" onClick={() => setShown(shown() === v.key ? null : v.key)}>
          {v.title}
        </DockEntry>
      )}
    </For>
  );
}

function AnnotationsCard(props: { ws: WorkspaceView }) {
  const ws = props.ws;
  const p = annotateOf(ws);
  const [custom, setCustom] = createSignal(false);
  const [asking, setAsking] = createSignal(false);
  const counts = createMemo(() => ({
    markers: readMarkers(ws.conn.annotations().markers).filter((m) => !m.trigger).length,
    measures: ws.conn.annotations().measures.length,
  }));
  return (
    <>
      <DockEntry title="Place a time marker on the waveform (left-click to drop it)" onClick={() => p.startAddMarker()}>
        Add marker
      </DockEntry>
      <DockEntry title="Measure between two markers (2 clicks on a channel): total time, avg/min/max frequency" onClick={() => p.startAddMeasure()}>
        Add standard measure
      </DockEntry>
      <DockEntry title="Measure between two markers with the calculations of your choice" onClick={() => setCustom(true)}>
        Add custom measure
      </DockEntry>
      <DockEntry
        title={ws.showAnnotations[0]() ? "Hide all annotations" : "Show all annotations"}
        marked={ws.showAnnotations[0]()}
        markTitle="Annotations are visible"
        onClick={() => ws.showAnnotations[1](!ws.showAnnotations[0]())}
      >
        Show/hide annotations
      </DockEntry>
      <DockEntry title="Delete every marker and measure of this workspace" disabled={counts().markers === 0 && counts().measures === 0} onClick={() => setAsking(true)}>
        Delete all annotations
      </DockEntry>
      <Show when={custom()}>
        <MeasureKindsDialog
          title="Custom measure"
          confirmLabel="Place markers"
          initial={CUSTOM_INITIAL}
          onConfirm={(k) => p.startAddMeasure(k)}
          onClose={() => setCustom(false)}
        />
      </Show>
      <Show when={asking()}>
        <ConfirmDialog
          title="Delete all annotations"
          message={`${annotationCounts(counts().markers, counts().measures)} will be deleted from this workspace. This cannot be undone.`}
          confirm="Delete all"
          cancel="Cancel"
          danger
          onAnswer={(a) => {
            setAsking(false);
            if (a !== "confirm") return;
            p.cancel();
            ws.conn.clearAnnotations();
          }}
        />
      </Show>
    </>
  );
}

export function Dock(props: { ws: WorkspaceView }) {
  const caps = () => props.ws.conn.capabilities();
  return (
    <div class="dock">
      <Card ws={props.ws} title="Protocols">
        <ProtocolsCard />
      </Card>
      <Show when={caps().pattern_generator}>
        <Card ws={props.ws} title="Pattern Generator" mark={<PatternMark />}>
          <PatternCard />
        </Card>
      </Show>
      <Card ws={props.ws} title="Views">
        <ViewsCard ws={props.ws} />
      </Card>
      <Card ws={props.ws} title="Annotations">
        <AnnotationsCard ws={props.ws} />
      </Card>
      <Card ws={props.ws} title="Signal Overlay">
        <OverlayCard ws={props.ws} />
      </Card>
      <Show when={caps().signal_generator}>
        <Card ws={props.ws} title="Signal builders">
          <BuildersCard />
        </Card>
      </Show>
    </div>
  );
}

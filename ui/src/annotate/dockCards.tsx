// The dock's Annotations and Signal Overlay cards, placed in the shell's dock
// (shell/Dock.tsx), which keeps each card open or closed per tab.
import { Show, createMemo, createSignal } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { ConfirmDialog } from "../shell/dialogs";
import { annotateOf } from "./annotateOf";
import { readMarkers } from "../viewmodel/annotationRecords";
import { MeasureKindsDialog } from "../views";
import { CUSTOM_INITIAL } from "../views";
import { annotationCounts } from "../shell/dockCards";
import { registerPanel } from "../shell/panels";
import "../shell/dock.css";
import { DockEntry } from "../shell/DockEntry";
import { OverlayCard } from "./OverlayCard";

function AnnotationsCard(props: { ws: WorkspaceView }) {
  const ws = props.ws;
  const p = annotateOf(ws);
  const [custom, setCustom] = createSignal(false);
  const [asking, setAsking] = createSignal(false);
  const counts = createMemo(() => ({
    markers: readMarkers(ws.conn.annotations.annotations().markers).filter((m) => !m.trigger).length,
    measures: ws.conn.annotations.annotations().measures.length,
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
      <DockEntry
        title="Delete every marker and measure of this workspace"
        disabled={counts().markers === 0 && counts().measures === 0}
        onClick={() => setAsking(true)}
      >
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
            ws.conn.annotations.clearAnnotations();
          }}
        />
      </Show>
    </>
  );
}

/** The dock's cards of this folder, in the shell's dock slots. */
export function registerDockCards(): void {
  registerPanel({ key: "annotations", title: "Annotations", render: (ws) => <AnnotationsCard ws={ws} /> }, "card");
  registerPanel({ key: "overlay", title: "Signal Overlay", render: (ws) => <OverlayCard ws={ws} /> }, "card");
}

// What a list view asks of its workspace tab and of the other windows of the
// same workspace: each operation acts here, then goes to every other window.
import { createSignal, type Accessor, type Setter } from "solid-js";
import { onViewLink, sendViewLink } from "../shell/viewLink";
import { applyViewLink } from "../shell/viewLinkReceive";
import type { SelectedItem, WorkspaceView } from "../viewmodel/workspaceView";

export type Range = { first: number; end: number };

type Extra = {
  linkedRange: [Accessor<Range | null>, Setter<Range | null>];
  selectedMarker: [Accessor<number | null>, Setter<number | null>];
  selectedMeasure: [Accessor<number | null>, Setter<number | null>];
  hoverMarker: [Accessor<number | null>, Setter<number | null>];
};

const extras = new WeakMap<WorkspaceView, Extra>();
const views = new Set<WorkspaceView>();
let listening = false;

/** Whether this window shows a waveform (a view window shows one list view only). */
export const hasOwnWaveform = () => typeof location === "undefined" || !new URLSearchParams(location.search).has("view");

const numOrNull = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

function listen(): void {
  if (listening) return;
  listening = true;
  onViewLink((msg) => {
    for (const v of views) {
      if (v.conn.workspaceId !== msg.wsId) continue;
      const x = extraOf(v);
      if ("selMarker" in msg) x.selectedMarker[1](numOrNull(msg.selMarker));
      if ("selMeasure" in msg) x.selectedMeasure[1](numOrNull(msg.selMeasure));
      if ("hoverMarker" in msg) x.hoverMarker[1](numOrNull(msg.hoverMarker));
      if (msg.hello === true && hasOwnWaveform()) {
        const r = ownRange(v);
        if (r) send(v, { visible: r, hidden: [...v.conn.decoders.hiddenDecoders()] });
      }
      if (msg.visible && typeof msg.visible === "object" && !hasOwnWaveform()) {
        const r = msg.visible as Record<string, unknown>;
        const first = numOrNull(r.first);
        const end = numOrNull(r.end);
        if (first !== null && end !== null) x.linkedRange[1]({ first, end });
      }
    }
  });
}

function extraOf(v: WorkspaceView): Extra {
  let x = extras.get(v);
  if (!x) {
    x = {
      linkedRange: createSignal<Range | null>(null),
      selectedMarker: createSignal<number | null>(null),
      selectedMeasure: createSignal<number | null>(null),
      hoverMarker: createSignal<number | null>(null),
    };
    extras.set(v, x);
    views.add(v);
    listen();
  }
  return x;
}

function ownRange(v: WorkspaceView): Range | null {
  if (!v.capture.hasData()) return null;
  const vp = v.viewport.current[0]();
  const end = vp.first + v.viewport.viewWidth * vp.spp;
  return end > vp.first ? { first: vp.first, end } : null;
}

function send(v: WorkspaceView, body: Record<string, unknown>): void {
  const id = v.conn.workspaceId;
  if (typeof id === "number") sendViewLink(id, body);
}

/** Acts on this window's tab, then tells the other windows of the workspace. */
function both(v: WorkspaceView, body: Record<string, unknown>): void {
  applyViewLink(v, body);
  send(v, body);
}

export function viewOps(v: WorkspaceView) {
  const x = extraOf(v);
  return {
    /** The waveform's visible stretch; null when empty or unknown (a view window learns it by hello). */
    visibleRange: (): Range | null => (hasOwnWaveform() ? ownRange(v) : x.linkedRange[0]()),
    selectItem: (item: SelectedItem | null) => both(v, { select: item }),
    revealItem: (item: SelectedItem) => both(v, { reveal: { item } }),
    revealSample: (sample: number) => both(v, { reveal: { center: sample } }),
    goToRange: (start: number, end: number) => both(v, { goto: { start, end } }),
    zoomToRange: (start: number, end: number) => both(v, { zoomTo: { start, end } }),
    setHexSelection: (spans: SelectedItem[]) => both(v, { hexSel: spans }),
    selectedMarker: x.selectedMarker[0],
    selectMarker(id: number | null) {
      x.selectedMarker[1](id);
      send(v, { selMarker: id });
    },
    selectedMeasure: x.selectedMeasure[0],
    selectMeasure(id: number | null) {
      x.selectedMeasure[1](id);
      send(v, { selMeasure: id });
    },
    hoverMarker: x.hoverMarker[0],
    setHoverMarker(id: number | null) {
      if (x.hoverMarker[0]() === id) return;
      x.hoverMarker[1](id);
      send(v, { hoverMarker: id });
    },
    /** Asks the other windows for their visible range; only once the workspace id is known. */
    hello(): boolean {
      if (typeof v.conn.workspaceId !== "number") return false;
      send(v, { hello: true });
      return true;
    },
  };
}

export type ViewOps = ReturnType<typeof viewOps>;

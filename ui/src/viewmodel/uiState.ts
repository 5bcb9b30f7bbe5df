// The view's saved UI state (JSON text, version 1): what it writes, and how
// a saved text is applied, older field names included.
import { batch, type Signal } from "solid-js";
import type { Viewport } from "./viewport";
import type { VacView } from "./rowKeys";
import { isObj } from "../protocol/check";

/** What of a view its saved state holds. */
export type SavedView = {
  viewport: Signal<Viewport>;
  viewInitialized: boolean;
  scrollTop: Signal<number>;
  labelsWidth: Signal<number | null>;
  captureInfoOpen: Signal<boolean>;
  captureInfoPos: Signal<{ x: number; y: number }>;
  dockOpen: Signal<unknown[]>;
  probeModels: Signal<Record<string, string>>;
  selectedRows: Signal<string[]>;
  currentRow: Signal<string | null>;
  showAnnotations: Signal<boolean>;
  channelLabels: Signal<Record<number, string>>;
  vacViews: Signal<Record<string, VacView>>;
  rowOrder: Signal<string[]>;
  hiddenRows: Signal<Set<string>>;
  pinnedRows: Signal<Set<string>>;
  overlayGrid: Signal<unknown>;
  /** The dock's capture settings as the capture set-up writes them; undefined: none to save. */
  captureSetup: () => unknown;
};

export function writeUiState(v: SavedView): string {
  return JSON.stringify({
    v: 1,
    viewport: v.viewport[0](),
    scrollTop: v.scrollTop[0](),
    labelsWidth: v.labelsWidth[0](),
    captureInfoOpen: v.captureInfoOpen[0](),
    captureInfoPos: v.captureInfoPos[0](),
    dockOpen: v.dockOpen[0](),
    probeModels: v.probeModels[0](),
    selectedRows: v.selectedRows[0](),
    currentRow: v.currentRow[0](),
    showAnnotations: v.showAnnotations[0](),
    channelLabels: v.channelLabels[0](),
    vacViews: v.vacViews[0](),
    rowOrder: v.rowOrder[0](),
    hiddenRows: [...v.hiddenRows[0]()],
    pinnedRows: [...v.pinnedRows[0]()],
    overlayGrid: v.overlayGrid[0](),
    captureSetup: v.captureSetup(),
  });
}

/** What of a saved state every tab on the workspace shares: names and the dock's capture settings. */
export function sharedUiState(v: SavedView): string {
  return JSON.stringify({
    channelLabels: v.channelLabels[0](),
    curveLabels: curveLabels(v.vacViews[0]()),
    probeModels: v.probeModels[0](),
    captureSetup: v.captureSetup(),
  });
}

const curveLabels = (views: Record<string, VacView>) => Object.fromEntries(Object.entries(views).flatMap(([k, c]) => (c.label ? [[k, c.label]] : [])));
const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Of a state another tab stored, only what the tabs share; the own view (position, rows, panels) stays. */
function readSharedParts(v: SavedView, s: Record<string, unknown>): void {
  if (isObj(s.channelLabels) && !same(s.channelLabels, v.channelLabels[0]())) v.channelLabels[1](s.channelLabels as Record<number, string>);
  if (isObj(s.probeModels) && !same(s.probeModels, v.probeModels[0]())) v.probeModels[1](s.probeModels as Record<string, string>);
  if (isObj(s.vacViews)) {
    const theirs = curveLabels(s.vacViews as Record<string, VacView>);
    const mine = v.vacViews[0]();
    if (!same(theirs, curveLabels(mine))) {
      const next: Record<string, VacView> = {};
      for (const k of new Set([...Object.keys(mine), ...Object.keys(theirs)])) {
        const { label: _, ...rest } = mine[k] ?? {};
        next[k] = typeof theirs[k] === "string" ? { ...rest, label: theirs[k] } : rest;
      }
      v.vacViews[1](next);
    }
  }
}

/**
 * Applies a saved state: whole (`whole`), or only the parts the tabs share. The
 * state read, or null when the text is not JSON or of another version.
 */
export function readUiState(v: SavedView, text: string, whole = true): Record<string, unknown> | null {
  let s: Record<string, unknown>;
  try {
    s = JSON.parse(text);
  } catch {
    return null;
  }
  if (!s || typeof s !== "object" || s.v !== 1) return null;
  if (!whole) {
    batch(() => readSharedParts(v, s));
    return s;
  }
  const list = (v: unknown) => (Array.isArray(v) ? v : null);
  batch(() => {
    const vp = s.viewport as Viewport | undefined;
    if (vp && Number.isFinite(vp.first) && vp.spp > 0) {
      v.viewport[1]({ first: vp.first, spp: vp.spp });
      v.viewInitialized = true;
    }
    if (typeof s.scrollTop === "number") v.scrollTop[1](s.scrollTop);
    if (typeof s.labelsWidth === "number") v.labelsWidth[1](s.labelsWidth);
    if (typeof s.captureInfoOpen === "boolean") v.captureInfoOpen[1](s.captureInfoOpen);
    if (s.captureInfoPos && typeof s.captureInfoPos === "object") v.captureInfoPos[1](s.captureInfoPos as { x: number; y: number });
    if (list(s.dockOpen)) v.dockOpen[1](s.dockOpen as unknown[]);
    if (s.probeModels && typeof s.probeModels === "object" && !Array.isArray(s.probeModels)) v.probeModels[1](s.probeModels as Record<string, string>);
    if (typeof s.showAnnotations === "boolean") v.showAnnotations[1](s.showAnnotations);
    if ("overlayGrid" in s) v.overlayGrid[1](s.overlayGrid);
    if (list(s.selectedRows)) v.selectedRows[1](s.selectedRows as string[]);
    if (typeof s.currentRow === "string" || s.currentRow === null) v.currentRow[1](s.currentRow as string | null);
    else if (typeof s.selectedChannel === "number") {
      v.currentRow[1]("c" + s.selectedChannel);
      v.selectedRows[1](["c" + s.selectedChannel]);
    }
    if (s.channelLabels && typeof s.channelLabels === "object") v.channelLabels[1](s.channelLabels as Record<number, string>);
    if (s.vacViews && typeof s.vacViews === "object" && !Array.isArray(s.vacViews)) v.vacViews[1](s.vacViews as Record<string, VacView>);
    if (list(s.rowOrder)) v.rowOrder[1](s.rowOrder as string[]);
    else if (list(s.channelOrder)) v.rowOrder[1]((s.channelOrder as number[]).map((n) => "c" + n));
    if (list(s.hiddenRows)) v.hiddenRows[1](new Set(s.hiddenRows as string[]));
    if (list(s.pinnedRows)) v.pinnedRows[1](new Set<string>(s.pinnedRows as string[]));
    if (!("overlayGrid" in s)) {
      const older = [...((list(s.hiddenChannels) as number[] | null) ?? []).map((n) => "c" + n), ...((list(s.hiddenVacs) as string[] | null) ?? [])];
      if (older.length) v.hiddenRows[1](new Set(older));
    }
  });
  return s;
}

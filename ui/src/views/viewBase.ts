// What every list view sets up: its link operations, its stored state, the
// capture's clock, and the hello a view without a visible range sends once.
import { createEffect, createSignal } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { filterTextsEmpty, readFilterTexts, rowFilterOf, type FilterTexts } from "./filterTexts";
import type { Clock } from "./rowTexts";
import { viewOps } from "./viewLinkOps";
import { readVui, vuiWorkspaceId, writeVui } from "./viewState";

export function createViewBase(ws: WorkspaceView, key: string) {
  const ops = viewOps(ws);
  const wsId = () => vuiWorkspaceId(ws.conn.workspaceId);
  const stored = readVui(wsId(), key);
  const write = (fields: Record<string, unknown>) => writeVui(wsId(), key, fields);
  const stateMode = () => {
    ws.capture.dataVersion[0]();
    return ws.conn.capture.captureMode === "state";
  };
  const sampleRate = () => {
    ws.capture.dataVersion[0]();
    return ws.conn.capture.sampleRate;
  };
  let helloSent = false;
  createEffect(() => {
    ws.capture.dataVersion[0]();
    ws.capture.captureState[0]();
    if (!helloSent && ops.visibleRange() === null) helloSent = ops.hello();
  });
  const clock = (): Clock => ({ rate: sampleRate(), stateMode: stateMode() });
  // The stored scroll offset of a scrolled list, and its keeping.
  const scroll = { storedScroll: typeof stored.scroll === "number" ? stored.scroll : 0, onScrollTop: (t: number) => write({ scroll: t }) };
  return { ops, stored, write, stateMode, sampleRate, clock, scroll };
}

export type ViewBase = ReturnType<typeof createViewBase>;

/** A view's column filter texts, restored from and stored in its state. */
export function createFilterTexts(base: ViewBase) {
  const [texts, setTexts] = createSignal<FilterTexts>(readFilterTexts(base.stored.filter));
  const set = (patch: Partial<FilterTexts>) => {
    const next = { ...texts(), ...patch };
    setTexts(next);
    base.write({ filter: next });
  };
  return { texts, set, empty: () => filterTextsEmpty(texts()), rowFilter: (rate: number, state: boolean) => rowFilterOf(texts(), rate, state) };
}

export type FilterState = ReturnType<typeof createFilterTexts>;

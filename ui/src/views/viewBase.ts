// What every list view sets up: its link operations, its stored state, and
// the hello a view without a visible range sends once.
import { createEffect, createSignal } from "solid-js";
import type { WorkspaceView } from "../viewmodel/workspaceView";
import { filterTextsEmpty, readFilterTexts, rowFilterOf, type FilterTexts } from "./filterTexts";
import { viewOps } from "./viewLinkOps";
import { readVui, vuiWorkspaceId, writeVui } from "./viewState";

export function createViewBase(ws: WorkspaceView, key: string) {
  const ops = viewOps(ws);
  const wsId = () => vuiWorkspaceId(ws.conn.workspaceId);
  const stored = readVui(wsId(), key);
  const write = (fields: Record<string, unknown>) => writeVui(wsId(), key, fields);
  const stateMode = () => {
    ws.dataVersion[0]();
    return ws.conn.captureMode === "state";
  };
  const sampleRate = () => {
    ws.dataVersion[0]();
    return ws.conn.sampleRate;
  };
  let helloSent = false;
  createEffect(() => {
    ws.dataVersion[0]();
    ws.captureState[0]();
    if (!helloSent && ops.visibleRange() === null) helloSent = ops.hello();
  });
  return { ops, stored, write, stateMode, sampleRate };
}

/** A view's column filter texts, restored from and stored in its state. */
export function createFilterTexts(stored: Record<string, unknown>, write: (f: Record<string, unknown>) => void) {
  const [texts, setTexts] = createSignal<FilterTexts>(readFilterTexts(stored.filter));
  const set = (patch: Partial<FilterTexts>) => {
    const next = { ...texts(), ...patch };
    setTexts(next);
    write({ filter: next });
  };
  return { texts, set, empty: () => filterTextsEmpty(texts()), rowFilter: (rate: number, state: boolean) => rowFilterOf(texts(), rate, state) };
}

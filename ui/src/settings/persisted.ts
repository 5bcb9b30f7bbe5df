import { createSignal, type Accessor } from "solid-js";
import { SETTINGS_PREFIX, readJson, writeJson } from "./storage";

export type Setting<T> = {
  name: string;
  get: Accessor<T>;
  set: (value: T) => void;
};

/** A page signal backed by `quarvel.settings.<name>` (JSON). */
export function persistedSetting<T>(name: string, fallback: T, opts: { override?: T; legacy?: string; normalise?: (v: unknown) => T } = {}): Setting<T> {
  let initial: T = fallback;
  let stored = readJson(SETTINGS_PREFIX + name);
  if (stored === undefined && opts.legacy) stored = readJson(SETTINGS_PREFIX + opts.legacy);
  if (stored !== undefined) initial = opts.normalise ? opts.normalise(stored) : (stored as T);
  if (opts.override !== undefined) initial = opts.override;
  const [get, put] = createSignal<T>(initial, { equals: false });
  return {
    name,
    get,
    set(value: T) {
      const v = opts.normalise ? opts.normalise(value) : value;
      put(() => v);
      writeJson(SETTINGS_PREFIX + name, v);
    },
  };
}

export type Staged<T> = {
  get: Accessor<T>;
  set: (value: T) => void;
  reset: () => void;
  commit: () => void;
};

const stagedList: Staged<unknown>[] = [];

/** A copy the settings dialog edits; commit hands it to the setting's setter. */
export function stagedSetting<T>(source: Accessor<T>, setter: (v: T) => void): Staged<T> {
  const [get, put] = createSignal<T>(source(), { equals: false });
  const staged: Staged<T> = {
    get,
    set: (v) => put(() => v),
    reset: () => put(() => source()),
    commit: () => {
      const v = get();
      if (v !== source()) setter(v);
    },
  };
  stagedList.push(staged as Staged<unknown>);
  return staged;
}

export function commitStagedSettings(): void {
  for (const s of stagedList) s.commit();
}

export function resetStagedSettings(): void {
  for (const s of stagedList) s.reset();
}

// The autosave recovery offer's rows and texts.
import type { RecoverableAutosave } from "../protocol/wire.gen";

export type Recovered = RecoverableAutosave;

/** One autosave as it was written: a later pass over the same workspace writes a new one. */
export const recoverKey = (r: Recovered): string => `${r.saved_at}\u0000${r.path}`;

/** The same rows in the same order. */
export function sameRecovered(a: Recovered[], b: Recovered[]): boolean {
  return (
    a.length === b.length &&
    a.every((r, i) => r.path === b[i].path && r.device_name === b[i].device_name && r.saved_at === b[i].saved_at && r.bytes === b[i].bytes)
  );
}

/** MiB rounded with " MB" from 1 MiB on, else KiB rounded (at least 1) with " kB". */
export function autosaveSize(bytes: number): string {
  if (bytes >= 1048576) return `${Math.round(bytes / 1048576)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} kB`;
}

export function recoverIntro(n: number): string {
  return (
    (n === 1 ? "One workspace was autosaved by the previous session" : `${n} workspaces were autosaved by the previous session`) +
    " and never written to a file of your own, whether after a crash, a power cut, or quitting with unsaved changes. Opening them creates tabs like any other file; save them somewhere to keep them for good."
  );
}

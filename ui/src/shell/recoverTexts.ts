// The autosave recovery offer's rows and texts.
export type Recovered = { path: string; deviceName: string; savedAt: string; bytes: number };

export function readRecovered(list: unknown[]): Recovered[] {
  return list.flatMap((e) => {
    if (!e || typeof e !== "object") return [];
    const r = e as Record<string, unknown>;
    if (typeof r.path !== "string") return [];
    return [
      {
        path: r.path,
        deviceName: typeof r.device_name === "string" ? r.device_name : "",
        savedAt: typeof r.saved_at === "string" ? r.saved_at : "",
        bytes: typeof r.bytes === "number" && Number.isFinite(r.bytes) ? r.bytes : 0,
      },
    ];
  });
}

/** One autosave as it was written: a later pass over the same workspace writes a new one. */
export const recoverKey = (r: Recovered): string => `${r.savedAt}\u0000${r.path}`;

/** The same rows in the same order. */
export function sameRecovered(a: Recovered[], b: Recovered[]): boolean {
  return (
    a.length === b.length && a.every((r, i) => r.path === b[i].path && r.deviceName === b[i].deviceName && r.savedAt === b[i].savedAt && r.bytes === b[i].bytes)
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

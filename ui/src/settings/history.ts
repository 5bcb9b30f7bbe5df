// The console log, recent files and device use counts kept in local storage.
import { createSignal } from "solid-js";
import { readJson, writeJson } from "./storage";

const CONSOLE_KEY = "quarvel.consoleLog";
const RECENT_KEY = "quarvel.recentFiles";
const USE_KEY = "quarvel.deviceUse";

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

let consoleLines: string[] = texts(readJson(CONSOLE_KEY));

function utcTime(d: Date): string {
  return d.toISOString().slice(11, 23);
}

export function logConsole(text: string, now = new Date()): void {
  consoleLines = [...consoleLines, `${utcTime(now)} ${text.slice(0, 2000)}`].slice(-200);
  writeJson(CONSOLE_KEY, consoleLines);
}

export function consoleLog(): string[] {
  return consoleLines;
}

const [recentFiles, putRecent] = createSignal<string[]>(texts(readJson(RECENT_KEY)).slice(0, 8));
export { recentFiles };

export function addRecentFile(path: string): void {
  const next = [path, ...recentFiles().filter((p) => p !== path)].slice(0, 8);
  putRecent(next);
  writeJson(RECENT_KEY, next);
}

export function removeRecentFile(path: string): void {
  const next = recentFiles().filter((p) => p !== path);
  putRecent(next);
  writeJson(RECENT_KEY, next);
}

function readUse(): Record<string, number> {
  const v = readJson(USE_KEY);
  const out: Record<string, number> = {};
  if (v && typeof v === "object" && !Array.isArray(v)) {
    for (const [k, n] of Object.entries(v)) {
      if (typeof n === "number" && Number.isFinite(n) && n > 0 && Math.floor(n) > 0) out[k] = Math.floor(n);
    }
  }
  return out;
}

const [deviceUse, putUse] = createSignal<Record<string, number>>(readUse());

export function countDeviceUse(id: string): void {
  const next = { ...deviceUse(), [id]: (deviceUse()[id] ?? 0) + 1 };
  putUse(next);
  writeJson(USE_KEY, next);
}

export function deviceUseCount(id: string): number {
  return deviceUse()[id] ?? 0;
}

/** Most used first; equal counts keep their order. */
export function sortByUse<T>(list: T[], idOf: (x: T) => string): T[] {
  return list
    .map((x, i) => ({ x, i, n: deviceUseCount(idOf(x)) }))
    .sort((a, b) => b.n - a.n || a.i - b.i)
    .map((e) => e.x);
}

/** Reads everything again from storage (tests). */
export function reloadHistoryForTest(): void {
  consoleLines = texts(readJson(CONSOLE_KEY));
  putRecent(texts(readJson(RECENT_KEY)).slice(0, 8));
  putUse(readUse());
}

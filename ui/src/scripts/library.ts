// Installed scripts against the online list: which online script an
// installed one came from, and how many are stale or new.
import { versionAtLeast } from "./version";

export type InstalledScript = { name: string; version: string; origin_url: string };
export type OnlineScript = { name: string; version: string; url: string };

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function readInstalled(list: unknown[]): InstalledScript[] {
  return list
    .filter((e): e is Record<string, unknown> => !!e && typeof e === "object")
    .map((e) => ({ name: text(e.name), version: text(e.version), origin_url: text(e.origin_url) }));
}

export function readOnline(list: unknown[]): OnlineScript[] {
  return list
    .filter((e): e is Record<string, unknown> => !!e && typeof e === "object")
    .map((e) => ({ name: text(e.name), version: text(e.version), url: text(e.url) }));
}

/** The installed script recorded as coming from this online one, else the one of the same name. */
export function installedCounterpart(online: OnlineScript, installed: InstalledScript[]): InstalledScript | undefined {
  return (online.url !== "" ? installed.find((s) => s.origin_url === online.url) : undefined) ?? installed.find((s) => s.name === online.name);
}

/** Online scripts whose installed copy is older (`stale`) and those not installed at all (`fresh`). */
export function countScriptUpdates(installed: InstalledScript[], online: OnlineScript[]): { stale: number; fresh: number } {
  let stale = 0;
  let fresh = 0;
  for (const o of online) {
    const mine = installedCounterpart(o, installed);
    if (!mine) fresh++;
    else if (!versionAtLeast(mine.version, o.version)) stale++;
  }
  return { stale, fresh };
}

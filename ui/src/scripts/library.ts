// Installed scripts against the online list: which online script an
// installed one came from, and how many are stale or new.
import type { LibraryScriptInfo, OnlineScriptEntry } from "../protocol/wire.gen";
import { versionAtLeast } from "./version";

export type InstalledScript = Pick<LibraryScriptInfo, "name" | "version" | "origin_url">;
export type OnlineScript = Pick<OnlineScriptEntry, "name" | "version" | "url">;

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

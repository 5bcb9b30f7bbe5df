// What the update banners and the update dialog say.
import { CHANGE_TAGS, type AvailableUpdate, type Change, type ChangeTag, type InstallKind } from "./manifest";

export type DialogState = "idle" | "downloading" | "ready" | "installing" | "failed";

const GROUP_LABELS: Record<ChangeTag, string> = { feature: "New", fix: "Fixed", improvement: "Improved", breaking: "Breaking" };

/** The non-empty change groups in their fixed order. */
export function changeGroups(changes: Change[]): { tag: ChangeTag; label: string; texts: string[] }[] {
  return CHANGE_TAGS.map((tag) => ({ tag, label: GROUP_LABELS[tag], texts: changes.filter((c) => c.tag === tag).map((c) => c.text) })).filter(
    (g) => g.texts.length > 0,
  );
}

export const hasDownload = (u: AvailableUpdate): boolean => u.url !== null && u.sha256 !== null;
const known = (k: InstallKind): boolean => k.kind !== "unknown";
/** The dialog can download and install by itself. */
export const canInstall = (u: AvailableUpdate, k: InstallKind): boolean => known(k) && hasDownload(u);

export function warningText(u: AvailableUpdate, k: InstallKind): string | null {
  if (!known(k))
    return "This copy was not installed by the Quarvel installer, so it cannot replace itself. Download the new version and install it as you did before.";
  if (hasDownload(u)) return null;
  if (k.kind === "portable")
    return "This release has no portable archive. Download the new version from the download page and unpack it over this folder — its data folder, with your scripts and logs, is kept.";
  return "This release has no download for your platform.";
}

export function planText(u: AvailableUpdate, k: InstallKind): string | null {
  if (!canInstall(u, k)) return null;
  switch (k.kind) {
    case "script":
      return `Downloads the new version and reinstalls it into ${k.prefix ?? ""}, then restarts.`;
    case "nsis":
      return "Downloads the installer and hands over to it. Quarvel closes, the setup guides you through, and starts the new version.";
    case "app":
      return "Downloads the new version. Quarvel closes while it is replaced, then reopens.";
    default:
      return "Downloads the new archive and unpacks it over this folder. Quarvel closes while the files are replaced, then reopens. Your data folder is left alone.";
  }
}

export function installLabel(k: InstallKind): string {
  if (k.kind === "nsis") return "Close and run the setup";
  if (k.kind === "portable") return "Close and replace the files";
  return "Install and restart";
}

const mb = (bytes: number): string => (bytes / 1024 / 1024).toFixed(1);

export function progressPercent(received: number, total: number): number {
  return total > 0 ? Math.round((100 * received) / total) : 0;
}

export function progressText(state: DialogState, received: number, total: number): string {
  if (state === "ready") return "Downloaded.";
  return `${mb(received)} MB` + (total > 0 ? ` of ${mb(total)} MB` : "");
}

/** The script banner's count text, or null when there is nothing to say. */
export function scriptBannerText(stale: number, fresh: number): string | null {
  const parts: string[] = [];
  if (stale > 0) parts.push(`${stale} protocol${stale > 1 ? "s" : ""} to update`);
  if (fresh > 0) parts.push(`${fresh} new online`);
  return parts.length > 0 ? parts.join(", ") : null;
}

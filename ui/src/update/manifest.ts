// The update manifest, the release order of versions and the download that
// fits this installation.

export type ChangeTag = "feature" | "fix" | "improvement" | "breaking";
export const CHANGE_TAGS: ChangeTag[] = ["feature", "fix", "improvement", "breaking"];
export type Change = { tag: ChangeTag; text: string };

export type InstallKindName = "script" | "nsis" | "app" | "portable" | "unknown";
export type InstallKind = { kind: InstallKindName; prefix: string | null };
export const UNKNOWN_INSTALL: InstallKind = { kind: "unknown", prefix: null };

export type PlatformKey = "windows_setup" | "windows_portable" | "macos_dmg" | "linux_tarball";

export type AvailableUpdate = {
  version: string;
  notes: string;
  changes: Change[];
  url: string | null;
  sha256: string | null;
};

export const MANIFEST_PATH = "/dist/quarvel-6/latest.json";
export const MANIFEST_TIMEOUT_MS = 5000;

/** The manifest's address below the update server's. */
export function manifestUrl(server: string): string {
  return server.trim().replace(/\/+$/, "") + MANIFEST_PATH;
}

function versionParts(v: string): number[] | null {
  const parts = v.trim().split("-")[0].split(".");
  if (!parts.every((p) => /^[0-9]+$/.test(p))) return null;
  return parts.map(Number);
}

/** Whether `candidate` is a later release than `current`; unreadable versions never are. */
export function isNewerVersion(candidate: string, current: string): boolean {
  const a = versionParts(candidate);
  const b = versionParts(current);
  if (!a || !b) return false;
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return x > y;
  }
  return false;
}

export function readInstallKind(v: unknown): InstallKind {
  if (!v || typeof v !== "object") return UNKNOWN_INSTALL;
  const o = v as Record<string, unknown>;
  const kinds: InstallKindName[] = ["script", "nsis", "app", "portable", "unknown"];
  if (typeof o.kind !== "string" || !kinds.includes(o.kind as InstallKindName)) return UNKNOWN_INSTALL;
  return { kind: o.kind as InstallKindName, prefix: typeof o.prefix === "string" ? o.prefix : null };
}

/**
 * The manifest entry for this installation. A portable folder takes the
 * portable archive of its own platform: on Windows that is the portable zip,
 * elsewhere the platform's tarball, which the program unpacks itself.
 */
export function platformKey(kind: InstallKindName, platform: string, userAgent: string): PlatformKey {
  const has = (word: string) => platform.toLowerCase().includes(word) || userAgent.toLowerCase().includes(word);
  if (has("win")) return kind === "portable" ? "windows_portable" : "windows_setup";
  if (has("mac")) return "macos_dmg";
  return "linux_tarball";
}

/** The available update the manifest describes, or null when it names no later version. */
export function readManifest(json: unknown, pageVersion: string, key: PlatformKey): AvailableUpdate | null {
  if (!json || typeof json !== "object") return null;
  const m = json as Record<string, unknown>;
  if (typeof m.version !== "string" || !isNewerVersion(m.version, pageVersion)) return null;
  const changes: Change[] = [];
  if (Array.isArray(m.changes))
    for (const c of m.changes) {
      if (!c || typeof c !== "object") continue;
      const { tag, text } = c as Record<string, unknown>;
      if (typeof tag === "string" && CHANGE_TAGS.includes(tag as ChangeTag) && typeof text === "string") changes.push({ tag: tag as ChangeTag, text });
    }
  const downloads = m.downloads && typeof m.downloads === "object" ? (m.downloads as Record<string, unknown>) : {};
  const d = downloads[key] && typeof downloads[key] === "object" ? (downloads[key] as Record<string, unknown>) : {};
  return {
    version: m.version,
    notes: typeof m.notes === "string" ? m.notes : "",
    changes,
    url: typeof d.url === "string" ? d.url : null,
    sha256: typeof d.sha256 === "string" ? d.sha256 : null,
  };
}

export type CheckDeps = {
  url: string;
  pageVersion: string;
  installKind: () => Promise<InstallKind>;
  platform: string;
  userAgent: string;
  fetch?: typeof fetch;
  timeoutMs?: number;
};

/**
 * Fetches the manifest (no cache, aborted after 5 s) while asking for the
 * install kind. Every failure counts as "no update": nothing is shown.
 */
/** What the update check learnt: a newer version, none, or nothing at all
 * (no answer, an unsuccessful one, or a manifest without a version). */
export type UpdateCheck = { outcome: "available"; update: AvailableUpdate; install: InstallKind } | { outcome: "current" } | { outcome: "failed" };

export async function checkForUpdate(d: CheckDeps): Promise<UpdateCheck> {
  const kind = d.installKind().catch(() => UNKNOWN_INSTALL);
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), d.timeoutMs ?? MANIFEST_TIMEOUT_MS);
  let json: unknown;
  try {
    const r = await (d.fetch ?? fetch)(d.url, { cache: "no-store", signal: controller.signal });
    if (!r.ok) return { outcome: "failed" };
    json = await r.json();
  } catch {
    return { outcome: "failed" };
  } finally {
    clearTimeout(timer);
  }
  if (!json || typeof json !== "object" || typeof (json as Record<string, unknown>).version !== "string") return { outcome: "failed" };
  const install = await kind;
  const update = readManifest(json, d.pageVersion, platformKey(install.kind, d.platform, d.userAgent));
  return update ? { outcome: "available", update, install } : { outcome: "current" };
}

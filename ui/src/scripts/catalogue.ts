// The script manager's catalogue: installed scripts merged with the online
// list, their states, the filters, the selection rule and the status line.
import type { OnlineScriptEntry, ScriptUsageEntry } from "../protocol/wire.gen";
import { CAPABILITIES, type CapKey, type Caps, type LibraryScript } from "./installed";
import { versionAtLeast } from "./version";

export type ScriptState = "installed" | "update" | "online" | "modified";
export type StateFilter = "all" | ScriptState;

export const STATES: Record<ScriptState, { glyph: string; label: string }> = {
  installed: { glyph: "✓", label: "installed" },
  update: { glyph: "⬆", label: "update available" },
  online: { glyph: "⬇", label: "available online" },
  modified: { glyph: "✎", label: "modified locally" },
};

export const STATE_FILTERS: readonly { key: StateFilter; label: string }[] = [
  { key: "all", label: "All scripts" },
  { key: "installed", label: "Installed" },
  { key: "update", label: "Update available" },
  { key: "online", label: "Available online" },
  { key: "modified", label: "Modified locally" },
];

export type OnlineEntry = OnlineScriptEntry;

export type CatalogueRow = {
  key: string;
  fileName: string | null;
  url: string;
  name: string;
  version: string;
  author: string;
  description: string;
  caps: Caps | null;
  onlineVersion: string;
  fileAccess: boolean;
  state: ScriptState;
  /** The online list's notes, for details whose header has none. */
  releaseNotes: string;
};

/** The online script an installed one came from: the recorded address, else the same name. */
function counterpart(s: LibraryScript, online: OnlineEntry[]): OnlineEntry | undefined {
  return (s.origin_url ? online.find((o) => o.url === s.origin_url) : undefined) ?? online.find((o) => o.name === s.name);
}

export function buildCatalogue(installed: LibraryScript[], online: OnlineEntry[]): CatalogueRow[] {
  const matched = new Set<OnlineEntry>();
  const rows: CatalogueRow[] = installed.map((s) => {
    const o = counterpart(s, online);
    if (o) matched.add(o);
    const update = !!o && !versionAtLeast(s.version, o.version);
    return {
      key: s.file_name,
      fileName: s.file_name,
      url: o?.url ?? "",
      name: s.name,
      version: s.version,
      author: s.author || o?.author || "",
      description: s.description || o?.description || "",
      caps: s.capabilities,
      onlineVersion: update ? o!.version : "",
      fileAccess: s.file_access,
      state: s.modified ? "modified" : update ? "update" : "installed",
      releaseNotes: o?.release_notes ?? "",
    };
  });
  for (const o of online) {
    if (matched.has(o)) continue;
    rows.push({
      key: o.url,
      fileName: null,
      url: o.url,
      name: o.name,
      version: "",
      author: o.author,
      description: o.description,
      caps: null,
      onlineVersion: o.version,
      fileAccess: false,
      state: "online",
      releaseNotes: o.release_notes,
    });
  }
  return rows.sort((a, b) => a.name.localeCompare(b.name));
}

function passesState(r: CatalogueRow, f: StateFilter): boolean {
  switch (f) {
    case "installed":
      return r.fileName !== null;
    case "update":
      return r.fileName !== null && r.onlineVersion !== "";
    case "online":
      return r.fileName === null;
    case "modified":
      return r.state === "modified";
    case "all":
      return true;
  }
}

export function filterRows(rows: CatalogueRow[], state: StateFilter, ticked: CapKey[], search: string): CatalogueRow[] {
  const q = search.trim().toLowerCase();
  return rows.filter(
    (r) =>
      passesState(r, state) &&
      ticked.every((c) => r.caps?.[c] === true) &&
      (q === "" || [r.name, r.author, r.description, r.fileName ?? ""].some((t) => t.toLowerCase().includes(q))),
  );
}

export function capsLabel(ticked: CapKey[]): string {
  if (ticked.length === 0) return "Any capability";
  if (ticked.length === 1) return CAPABILITIES.find((c) => c.key === ticked[0])!.label;
  return `${ticked.length} capabilities`;
}

export const shownVersion = (r: CatalogueRow): string => r.version || r.onlineVersion || "-";

export const versionTitle = (r: CatalogueRow): string | undefined => (r.version && r.onlineVersion ? `${r.version} → ${r.onlineVersion} online` : undefined);

export function emptyText(total: number, syncing: boolean): string {
  if (total === 0) return syncing ? "No scripts yet, downloading…" : "No scripts installed and no catalogue available";
  return "Nothing matches these filters";
}

/** A click on a row: Ctrl toggles it, Shift extends from the last selected, otherwise it alone. */
export function clickSelection(selection: string[], key: string, shown: string[], mods: { ctrl: boolean; shift: boolean }): string[] {
  if (mods.ctrl) return selection.includes(key) ? selection.filter((k) => k !== key) : [...selection, key];
  if (mods.shift && selection.length > 0) {
    const from = shown.indexOf(selection[selection.length - 1]);
    const to = shown.indexOf(key);
    if (from >= 0 && to >= 0) {
      const [a, b] = from <= to ? [from, to] : [to, from];
      const range = shown.slice(a, b + 1);
      return [...selection.filter((k) => !range.includes(k)), ...(from <= to ? range : range.reverse())];
    }
  }
  return [key];
}

/** What the foot buttons act on, from the selected rows. */
export function footSets(selected: CatalogueRow[]) {
  return {
    install: selected.filter((r) => r.fileName === null && r.url !== ""),
    update: selected.filter((r) => r.fileName !== null && r.onlineVersion !== ""),
    edit: selected.length === 1 && selected[0].fileName !== null ? selected[0] : null,
    remove: selected.filter((r) => r.fileName !== null),
  };
}

export type SyncInfo = { status: string; downloaded: number; updated: number; skipped: number; failed: number; error?: string };

/** The library's part of the status line, when no operation speaks. */
export function libraryStatus(rows: CatalogueRow[], sync: SyncInfo, onlineError: string): string {
  if (sync.status === "started") return "Syncing with the online library…";
  if (sync.status === "offline") return "Offline: " + (sync.error || "online library unreachable");
  if (onlineError) return "Catalogue unavailable: " + onlineError;
  if (sync.status === "done") {
    const parts = (
      [
        [sync.downloaded, " new"],
        [sync.updated, " updated"],
        [sync.skipped, " kept (edited locally)"],
        [sync.failed, " failed"],
      ] as const
    )
      .filter(([n]) => n > 0)
      .map(([n, w]) => `${n}${w}`);
    return parts.length ? "Sync done: " + parts.join(", ") : "Library up to date";
  }
  const installed = rows.filter((r) => r.fileName !== null).length;
  const stale = rows.filter((r) => r.fileName !== null && r.onlineVersion !== "").length;
  const fresh = rows.filter((r) => r.fileName === null).length;
  const parts = [`${installed} installed`];
  if (stale > 0) parts.push(`${stale} to update`);
  parts.push(fresh > 0 ? `${fresh} not installed yet` : "nothing new online");
  return parts.join(" · ");
}

export type Usage = ScriptUsageEntry;

export function deleteQuestion(fileNames: string[], usage: Usage[]): string {
  let t = "Delete permanently:\n\n" + fileNames.join("\n");
  const used = fileNames.map((f) => usage.find((u) => u.file_name === f && u.instances > 0)).filter((u): u is Usage => !!u);
  if (used.length > 0)
    t +=
      "\n\nStill in use: " +
      used.map((u) => `${u.file_name} (${u.instances} instance(s) in ${u.workspaces} workspace(s))`).join(", ") +
      ". Those decoders keep running with the code already loaded.";
  return t;
}

export function overwriteQuestion(names: string[]): string {
  return (
    "These scripts have been edited since they were downloaded:\n\n" + names.join("\n") + "\n\nUpdating them replaces your version with the published one."
  );
}

export const copyName = (fileName: string): string => fileName.replace(/\.js$/i, "") + "_copy.js";

export const isJsFile = (name: string): boolean => /\.js$/i.test(name);

// Per-view state kept in local storage under `quarvel.vui.<workspace>.<view>`:
// read as an object, written by merging fields; storage failures are ignored.
export const VUI_PREFIX = "quarvel.vui.";

type Json = Record<string, unknown>;

/** The workspace id a view's state is kept under: the server's, else the page address's `attach`. */
export function vuiWorkspaceId(serverId: number | null, search: string = typeof location === "undefined" ? "" : location.search): number | null {
  if (serverId !== null) return serverId;
  const a = new URLSearchParams(search).get("attach");
  if (a === null || a.trim() === "") return null;
  const n = Number(a);
  return Number.isFinite(n) ? n : null;
}

export function readVui(wsId: number | null, view: string): Json {
  if (wsId === null) return {};
  try {
    const text = localStorage.getItem(`${VUI_PREFIX}${wsId}.${view}`);
    const v: unknown = text === null ? null : JSON.parse(text);
    return v && typeof v === "object" && !Array.isArray(v) ? (v as Json) : {};
  } catch {
    return {};
  }
}

export function writeVui(wsId: number | null, view: string, fields: Json): void {
  if (wsId === null) return;
  try {
    localStorage.setItem(`${VUI_PREFIX}${wsId}.${view}`, JSON.stringify({ ...readVui(wsId, view), ...fields }));
  } catch {
    // A full or refused storage leaves the view on its defaults.
  }
}

// Field checks for decoding what the server sends.

export type Json = Record<string, unknown>;

export const isNum = (x: unknown): x is number => typeof x === "number" && Number.isFinite(x);
export const isStr = (x: unknown): x is string => typeof x === "string";
export const isBool = (x: unknown): x is boolean => typeof x === "boolean";
export const isObj = (x: unknown): x is Json => !!x && typeof x === "object" && !Array.isArray(x);
export const isArr = (x: unknown): x is unknown[] => Array.isArray(x);

export const num = (v: unknown, d = 0): number => (isNum(v) ? v : d);
export const str = (v: unknown): string | null => (isStr(v) ? v : null);

/** The entries of a list that pass the check; not a list gives none. */
export const listOf = <T>(v: unknown, ok: (x: unknown) => boolean): T[] => (isArr(v) ? (v.filter(ok) as T[]) : []);

/** The value a JSON text holds; undefined when it is not JSON. */
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The id and type a message names, read whether or not the rest of it checks: the request it answers waits under that id. */
export function envelopeOf(raw: unknown): { id: number | null; type: string } {
  if (!isObj(raw)) return { id: null, type: "unknown" };
  return { id: isNum(raw.id) ? raw.id : null, type: isStr(raw.type) ? raw.type : "unknown" };
}

/** "<code>: <message>", the message cut to 160 characters. */
export function errorText(msg: Json): string {
  const code = typeof msg.code === "string" ? msg.code : "error";
  let message = typeof msg.message === "string" ? msg.message : "";
  if (message.length > 160) message = message.slice(0, 160) + "…";
  return `${code}: ${message}`;
}

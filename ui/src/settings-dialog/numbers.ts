// What a number field takes from its text.

/** The number clamped to lo..hi; `fallback` when the text is empty or not a number. */
export function clampedNumber(text: string, lo: number, hi: number, fallback: number): number {
  const t = text.trim();
  const n = t === "" ? NaN : Number(t);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(hi, Math.max(lo, n));
}

export const isPort = (n: number) => Number.isInteger(n) && n >= 1 && n <= 65535;

/** A host name, IPv4 or IPv6 address: nothing that would change what the ws:// address points at. */
export function isHost(text: string): boolean {
  const h = text.trim();
  if (h === "" || h.length > 253) return false;
  if (/^\[?[0-9a-fA-F:.]+\]?$/.test(h) && h.includes(":")) return true;
  return /^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*$/.test(h);
}

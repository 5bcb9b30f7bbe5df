// The connection secret every socket to the server presents. The server keeps it in its data folder,
// readable by its user only: the desktop program hands it to its page (server_state); a page in a
// browser is given it once in its address (`?secret=…`, then kept in the settings and taken out of the
// address bar) or in the setting itself. It is never shown.
import { SETTINGS_PREFIX, readRaw, writeRaw } from "../settings/storage";
import { inDesktop, invokeOr } from "../host";
import { serverTarget, wsUrl } from "./target";

const SETTING = SETTINGS_PREFIX + "serverSecret";
const WELL_FORMED = /^[0-9a-f]{64}$/;

let secret = "";
let asking: Promise<void> | null = null;

/** Takes a secret out of the page's address into the settings. */
export function takeSecretFromAddress(): void {
  if (typeof location === "undefined") return;
  const params = new URLSearchParams(location.search);
  const given = params.get("secret");
  if (given === null) return;
  if (WELL_FORMED.test(given)) writeRaw(SETTING, given);
  params.delete("secret");
  const rest = params.toString();
  try {
    history.replaceState(history.state, "", location.pathname + (rest ? `?${rest}` : "") + location.hash);
  } catch {
    // an address that cannot be rewritten keeps it
  }
}

/** Fetches the secret: from the desktop program (its `server_state`, asked unless `known` is given),
 * else from the settings. */
export function loadConnectionSecret(known?: { secret?: unknown } | null): Promise<void> {
  if (!asking) {
    asking = (async () => {
      let found = "";
      if (inDesktop()) {
        const s = known !== undefined ? known : await invokeOr<{ secret?: unknown } | null>("server_state", undefined, null);
        if (typeof s?.secret === "string" && WELL_FORMED.test(s.secret)) found = s.secret;
      } else {
        takeSecretFromAddress();
      }
      // A remote server's, or a browser page's: the setting.
      const kept = readRaw(SETTING) ?? "";
      if (!found && WELL_FORMED.test(kept)) found = kept;
      if (found) secret = found;
    })().finally(() => {
      asking = null;
    });
  }
  return asking;
}

/** The address a socket opens: `url` with the secret when it is the chosen server's address; no
 * other server (a listed remote one being probed) is given it. */
export function withSecret(url: string): string {
  if (url !== wsUrl(serverTarget())) return url;
  // Not known yet (a server still starting writes it): asked again for the next attempt.
  if (!secret) void loadConnectionSecret();
  if (!secret) return url;
  const u = new URL(url);
  u.searchParams.set("secret", secret);
  return u.toString();
}

/** The secret as pasted from the server's file (blanks and a line end around it, either case), or
 * null when it is not one. */
export function pastedSecret(text: string): string | null {
  const t = text.trim().toLowerCase();
  return WELL_FORMED.test(t) ? t : null;
}

/** Keeps a secret the user gave in the settings and presents it from now on; false, and nothing
 * kept, when it is not one. */
export function keepConnectionSecret(text: string): boolean {
  const s = pastedSecret(text);
  if (!s) return false;
  writeRaw(SETTING, s);
  secret = s;
  return true;
}

/** Whether the settings keep a secret (it is never shown). */
export function secretKept(): boolean {
  return WELL_FORMED.test(readRaw(SETTING) ?? "");
}

/** For tests: forgets what was loaded. */
export function resetConnectionSecret(): void {
  secret = "";
  asking = null;
}

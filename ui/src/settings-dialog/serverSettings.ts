// What the page wants the server's autosave and proxy settings to be.
import type { ProxyState } from "../protocol/controlTypes";
import type { ProxyFields } from "../protocol/controlMessages";

export function autosaveWanted(enabled: boolean, intervalMin: number, maxMb: number) {
  return {
    enabled,
    interval_s: Math.max(30, Math.round(intervalMin * 60)),
    max_mb: Math.max(1, Math.round(maxMb)),
  };
}

/** The `set_proxy` to send, or null when the server already has these settings. */
export function proxyWanted(
  page: { mode: string; host: string; port: number; user: string },
  server: ProxyState,
  passwordChanges: number,
  passwordChangesSent: number,
  password: string,
): ProxyFields | null {
  const host = page.host.trim();
  const user = page.user.trim();
  const differs = page.mode !== server.mode || host !== server.host || page.port !== server.port || user !== server.user;
  if (!differs && passwordChanges === passwordChangesSent) return null;
  const msg: ProxyFields = { mode: page.mode, host, port: page.port, user };
  // Once typed in this page load, every later set_proxy carries the password.
  if (passwordChanges > 0) msg.password = password;
  return msg;
}

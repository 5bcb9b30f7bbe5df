// Whether anything answers HTTP at a server's address. A WebSocket that fails tells a page nothing
// about why; a plain request does: a server that refuses the page's origin answers it, a closed
// port does not. The server sends no CORS headers, so the answer stays opaque: only its arrival counts.
import { addressText, type ServerTarget } from "./target";

export type Fetcher = (url: string, init: RequestInit) => Promise<unknown>;

export async function httpAnswers(t: ServerTarget, timeoutMs = 2000, fetcher: Fetcher = (u, i) => fetch(u, i)): Promise<boolean> {
  const stop = new AbortController();
  const timer = setTimeout(() => stop.abort(), timeoutMs);
  try {
    await fetcher(`http://${addressText(t)}/`, { mode: "no-cors", cache: "no-store", credentials: "omit", signal: stop.signal });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

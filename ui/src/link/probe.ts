// Start-up look for the listed remote servers: which of them open a WebSocket in time.
import { realSockets, type SocketFactory } from "./requests";
import { wsUrl } from "./target";
import type { RemoteServer } from "../settings/settings";

function answers(url: string, timeoutMs: number, sockets: SocketFactory): Promise<boolean> {
  return new Promise((resolve) => {
    let done = false;
    let sock: ReturnType<SocketFactory> | null = null;
    const finish = (ok: boolean) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      try {
        sock?.close();
      } catch {
        /* already gone */
      }
      resolve(ok);
    };
    const timer = setTimeout(() => finish(false), timeoutMs);
    try {
      sock = sockets(url);
    } catch {
      finish(false);
      return;
    }
    sock.onopen = () => finish(true);
    sock.onerror = () => finish(false);
    sock.onclose = () => finish(false);
  });
}

/** The servers that answered, in list order. */
export async function probeServers(list: RemoteServer[], timeoutMs = 2000, sockets: SocketFactory = realSockets): Promise<RemoteServer[]> {
  const ok = await Promise.all(list.map((s) => answers(wsUrl({ host: s.host, port: s.port }), timeoutMs, sockets)));
  return list.filter((_, i) => ok[i]);
}

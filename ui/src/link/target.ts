// Where the server is: read once per page load; a change stores it and reloads.
import { SETTINGS_PREFIX, readRaw, writeRaw } from "../settings/storage";
import { settings } from "../settings/settings";
import { invokeOr } from "../host";

export const PROTOCOL_VERSION = 8;
export const DEFAULT_PORT = 4911;
export const DEFAULT_HOST = "127.0.0.1";
export const PAGE_BUILD = { version: "6.0.19", commit: "cd25eab-dirty", date: "2026-10-03" };
export const NO_ANSWER = "the server did not answer";
/** A request's answer can no longer come: the link it was sent on closed. */
export const CONNECTION_LOST = "server connection lost";

export type ServerTarget = { host: string; port: number };

function raw(name: string): string | null {
  return readRaw(SETTINGS_PREFIX + "server" + name) ?? readRaw(SETTINGS_PREFIX + "daemon" + name);
}

export function portOf(text: string | null): number {
  const n = Number(text ?? "");
  return text !== null && text.trim() !== "" && Number.isFinite(n) && n > 0 ? Math.trunc(n) : DEFAULT_PORT;
}

export function readServerTarget(): ServerTarget {
  return { host: (raw("Host") ?? "").trim(), port: portOf(raw("Port")) };
}

export function addressText(t: ServerTarget): string {
  let host = t.host || DEFAULT_HOST;
  if (host.includes(":") && !host.startsWith("[")) host = `[${host}]`;
  return `${host}:${t.port}`;
}

export const wsUrl = (t: ServerTarget) => `ws://${addressText(t)}`;
export const isRemote = (t: ServerTarget) => t.host !== "";

export function remoteLabel(t: ServerTarget, text: string): string {
  return isRemote(t) ? `${text} (on ${t.host})` : text;
}

export function isCurrentTarget(t: ServerTarget, entry: { host: string; port: number }): boolean {
  return entry.host.trim() === t.host && entry.port === t.port;
}

let target: ServerTarget | null = null;
export function serverTarget(): ServerTarget {
  if (!target) target = readServerTarget();
  return target;
}

/**
 * A page in the desktop program with the local server as its target talks to the server that program
 * runs, on the port it runs it on (`server_state`'s `localPort`), whatever port the page had stored;
 * the stored port and the port setting follow it. Called once, before anything connects.
 */
export function followDesktopServer(localPort: unknown): void {
  const t = serverTarget();
  if (isRemote(t) || typeof localPort !== "number" || !Number.isInteger(localPort) || localPort < 1 || localPort > 65535) return;
  if (localPort !== t.port) {
    target = { host: t.host, port: localPort };
    writeRaw(SETTINGS_PREFIX + "serverPort", String(localPort));
  }
  if (settings().localServerPort.get() !== localPort) settings().localServerPort.set(localPort);
}

/** For tests: the target is read again. */
export function resetServerTarget(): void {
  target = null;
}

export async function setServerTarget(host: string, port: number, reload: () => void = () => location.reload()) {
  const h = host.trim();
  const p = Number.isFinite(port) && port > 0 ? Math.trunc(port) : DEFAULT_PORT;
  writeRaw(SETTINGS_PREFIX + "serverHost", h);
  writeRaw(SETTINGS_PREFIX + "serverPort", String(p));
  const addr = h ? addressText({ host: h, port: p }) : "";
  await invokeOr("set_server_target", { addr, localPort: h ? settings().localServerPort.get() : p }, null);
  reload();
}

export function useLocalServer(): Promise<void> {
  return setServerTarget("", settings().localServerPort.get());
}

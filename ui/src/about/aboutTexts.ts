// The About dialog's rows and the version details it copies.
import type { HostInfo } from "../host";

export type Build = { version: string; commit: string; date: string };
export type ServerIdentity = Build & { script_api: number; sdk: string };

/** The server's row: "not connected" until known, its version first when it differs from the client's. */
export function serverText(client: Build, server: ServerIdentity | null): string {
  if (!server || (!server.version && !server.commit)) return "not connected";
  const build = `${server.commit} · ${server.date}`;
  return server.version !== client.version ? `${server.version} · ${build}` : build;
}

export const differentBuilds = (client: Build, server: ServerIdentity | null) =>
  !!server && (!!server.version || !!server.commit) && (server.version !== client.version || server.commit !== client.commit);

/** "remote <address>", or "local <address> (app-started|external)". */
export const addressRow = (remote: boolean, address: string, appStarted: boolean) =>
  remote ? `remote ${address}` : `local ${address} (${appStarted ? "app-started" : "external"})`;

export function engineText(info: HostInfo): string {
  const framework = info.framework ? `GTK ${info.framework}` : "";
  return [framework, info.webview].filter((x) => x !== "").join(" · ");
}

export function versionDetails(p: { client: Build; server: ServerIdentity | null; address: string; info: HostInfo }): string {
  const s = p.server;
  const lines = [
    "Quarvel " + p.client.version,
    `Client: ${p.client.commit} · ${p.client.date}`,
    "Server: " + serverText(p.client, s),
    "Server address: " + p.address,
    "Scripting API: " + (s && s.script_api ? "v" + s.script_api : "-"),
    "SDK: " + (s && s.sdk ? s.sdk : "-"),
  ];
  if (p.info.os) lines.push("OS: " + p.info.os);
  const engine = engineText(p.info);
  if (engine) lines.push("Engine: " + engine);
  return lines.join("\n");
}

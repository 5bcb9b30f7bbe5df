// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { addressText, followDesktopServer, readServerTarget, resetServerTarget, serverTarget, setServerTarget, wsUrl } from "./target";
import { settings } from "../settings/settings";

beforeEach(() => {
  localStorage.clear();
  resetServerTarget();
});

describe("server target", () => {
  it.each([
    [null, 4911],
    ["0", 4911],
    ["abc", 4911],
    ["5000", 5000],
  ])("port %s gives %i", (stored, port) => {
    if (stored !== null) localStorage.setItem("quarvel.settings.serverPort", stored);
    expect(readServerTarget().port).toBe(port);
  });

  it("falls back to the older daemon keys", () => {
    localStorage.setItem("quarvel.settings.daemonHost", " box ");
    localStorage.setItem("quarvel.settings.daemonPort", "6000");
    expect(readServerTarget()).toEqual({ host: "box", port: 6000 });
  });

  it("brackets IPv6 literals once", () => {
    expect(wsUrl({ host: "", port: 4911 })).toBe("ws://127.0.0.1:4911");
    expect(addressText({ host: "::1", port: 1 })).toBe("[::1]:1");
    expect(addressText({ host: "[::1]", port: 1 })).toBe("[::1]:1");
  });

  it("stores plain text and reloads", async () => {
    let reloaded = false;
    await setServerTarget(" lab ", 0, () => (reloaded = true));
    expect(localStorage.getItem("quarvel.settings.serverHost")).toBe("lab");
    expect(localStorage.getItem("quarvel.settings.serverPort")).toBe("4911");
    expect(reloaded).toBe(true);
  });

  // stored host, stored port, desktop's localPort → target, stored port afterwards
  it.each([
    ["", "4911", 5101, { host: "", port: 5101 }, "5101"],
    ["", null, 5101, { host: "", port: 5101 }, "5101"],
    ["", "5101", 5101, { host: "", port: 5101 }, "5101"],
    ["lab", "4911", 5101, { host: "lab", port: 4911 }, "4911"],
    ["", "4911", 0, { host: "", port: 4911 }, "4911"],
    ["", "4911", "5101", { host: "", port: 4911 }, "4911"],
    ["", "4911", undefined, { host: "", port: 4911 }, "4911"],
  ] as const)("host %j port %j with the program's port %j", (host, port, local, want, stored) => {
    if (host) localStorage.setItem("quarvel.settings.serverHost", host);
    if (port !== null) localStorage.setItem("quarvel.settings.serverPort", port);
    followDesktopServer(local);
    expect(serverTarget()).toEqual(want);
    expect(localStorage.getItem("quarvel.settings.serverPort") ?? "4911").toBe(stored);
  });

  it("shows the program's port in the settings", () => {
    settings().localServerPort.set(4911);
    followDesktopServer(5101);
    expect(settings().localServerPort.get()).toBe(5101);
    expect(wsUrl(serverTarget())).toBe("ws://127.0.0.1:5101");
  });
});

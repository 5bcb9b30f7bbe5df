// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { addressText, readServerTarget, setServerTarget, wsUrl } from "./target";

beforeEach(() => localStorage.clear());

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
});

import { describe, expect, it } from "vitest";
import { autosaveWanted, proxyWanted } from "./serverSettings";

const server = { mode: "system", host: "", port: 0, user: "", has_password: false, effective: "", note: "" };

describe("server settings", () => {
  it("bounds the autosave interval and size", () => {
    expect(autosaveWanted(true, 0.2, 0)).toEqual({ enabled: true, interval_s: 30, max_mb: 1 });
    expect(autosaveWanted(false, 5, 512)).toEqual({ enabled: false, interval_s: 300, max_mb: 512 });
  });

  it("sends the proxy only when it differs, and the password only once typed", () => {
    expect(proxyWanted({ mode: "system", host: " ", port: 0, user: "" }, server, 0, 0, "")).toBeNull();
    expect(proxyWanted({ mode: "manual", host: "p", port: 8080, user: "" }, server, 0, 0, "")).toEqual({
      mode: "manual",
      host: "p",
      port: 8080,
      user: "",
    });
    expect(proxyWanted({ mode: "system", host: "", port: 0, user: "" }, server, 1, 0, "pw")).toMatchObject({ password: "pw" });
    const later = proxyWanted({ mode: "manual", host: "q", port: 1, user: "" }, server, 1, 1, "pw");
    expect(later).toMatchObject({ host: "q", password: "pw" });
  });
});

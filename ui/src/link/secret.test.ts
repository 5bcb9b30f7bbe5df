// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { keepConnectionSecret, loadConnectionSecret, pastedSecret, resetConnectionSecret, secretKept, withSecret } from "./secret";

const SECRET = "0123456789abcdef".repeat(4);
const OTHER = "fedcba9876543210".repeat(4);

function desktopAnswering(state: unknown) {
  const raw = {
    invoke: async (cmd: string) => (cmd === "server_state" ? state : null),
    listen: async () => () => {},
    once: async () => () => {},
    emit: async () => null,
    emitTo: async () => null,
    label: "main",
  };
  Object.defineProperty(window, "__QUARVEL__", { value: raw, configurable: true });
}

beforeEach(() => {
  localStorage.clear();
  resetConnectionSecret();
  history.replaceState(null, "", "/");
});
afterEach(() => {
  delete (window as { __QUARVEL__?: unknown }).__QUARVEL__;
});

describe("connection secret", () => {
  it("is taken out of a browser page's address, kept, and given only to the chosen server", async () => {
    history.replaceState(null, "", `/?ws=egret&secret=${SECRET}#x`);
    await loadConnectionSecret();
    expect(location.search).toBe("?ws=egret");
    expect(location.hash).toBe("#x");
    expect(localStorage.getItem("quarvel.settings.serverSecret")).toBe(SECRET);
    expect(withSecret("ws://127.0.0.1:4911")).toBe(`ws://127.0.0.1:4911/?secret=${SECRET}`);
    expect(withSecret("ws://lab:4911")).toBe("ws://lab:4911");

    // A later page load finds it in the settings.
    resetConnectionSecret();
    history.replaceState(null, "", "/");
    await loadConnectionSecret();
    expect(withSecret("ws://127.0.0.1:4911")).toBe(`ws://127.0.0.1:4911/?secret=${SECRET}`);
  });

  it("comes from the desktop program before the settings", async () => {
    localStorage.setItem("quarvel.settings.serverSecret", OTHER);
    desktopAnswering({ owned: true, secret: SECRET });
    await loadConnectionSecret();
    expect(withSecret("ws://127.0.0.1:4911")).toBe(`ws://127.0.0.1:4911/?secret=${SECRET}`);
  });

  it("ignores what is not a secret and leaves the address as it is without one", async () => {
    history.replaceState(null, "", "/?secret=<script>");
    await loadConnectionSecret();
    expect(location.search).toBe("");
    expect(localStorage.getItem("quarvel.settings.serverSecret")).toBeNull();
    expect(withSecret("ws://127.0.0.1:4911")).toBe("ws://127.0.0.1:4911");

    desktopAnswering({ owned: true, secret: "" });
    resetConnectionSecret();
    await loadConnectionSecret();
    expect(withSecret("ws://127.0.0.1:4911")).toBe("ws://127.0.0.1:4911");
  });

  it("takes a secret pasted in the settings as the file holds it, and presents it at once", () => {
    const cases: [string, string | null][] = [
      [SECRET, SECRET],
      [`  ${SECRET}\n`, SECRET],
      [SECRET.toUpperCase(), SECRET],
      [SECRET.slice(1), null],
      [SECRET + "0", null],
      [`${SECRET.slice(0, 32)} ${SECRET.slice(32)}`, null],
      ["", null],
    ];
    for (const [text, want] of cases) expect(pastedSecret(text), JSON.stringify(text)).toBe(want);
    expect(keepConnectionSecret("not one")).toBe(false);
    expect(secretKept()).toBe(false);
    expect(withSecret("ws://127.0.0.1:4911")).toBe("ws://127.0.0.1:4911");
    expect(keepConnectionSecret(` ${SECRET.toUpperCase()}\n`)).toBe(true);
    expect(secretKept()).toBe(true);
    expect(localStorage.getItem("quarvel.settings.serverSecret")).toBe(SECRET);
    expect(withSecret("ws://127.0.0.1:4911")).toBe(`ws://127.0.0.1:4911/?secret=${SECRET}`);
  });
});

// @vitest-environment jsdom
// What the server-down and server-refused dialogs tell a user, in a browser and in the desktop program.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mount } from "../testing/mount";
import { ServerDownDialog, ServerRefusedDialog } from "./dialogs";
import { resetServerTarget } from "../link/target";

const ways = { onSettings: () => {}, onRetry: () => {}, retrying: false, onChangePort: () => {} };
const text = (host: HTMLElement) => host.textContent ?? "";

function inTheDesktop() {
  const raw = {
    invoke: async () => null,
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
  resetServerTarget();
});
afterEach(() => {
  delete (window as { __QUARVEL__?: unknown }).__QUARVEL__;
});

describe("server not connected", () => {
  it("tells a server that refuses the page's origin from one that is not there, and gives a browser no desktop advice", () => {
    const desktopAdvice = /restart Quarvel|should start with Quarvel/;
    const refused = text(mount(() => <ServerDownDialog blocked="" refusesPage {...ways} />));
    expect(refused).toContain("Something answers at 127.0.0.1:4911, but it refuses this page's connection.");
    expect(refused).toContain(`this page's origin is ${location.origin}`);
    expect(refused).toContain(`QUARVEL_ALLOWED_ORIGINS=${location.origin}`);
    expect(refused).toContain("localhost and 127.0.0.1 are different origins");
    expect(refused).not.toMatch(/not reachable/);
    expect(refused).not.toMatch(desktopAdvice);

    const gone = text(mount(() => <ServerDownDialog blocked="" {...ways} />));
    expect(gone).toContain("is not reachable at ws://127.0.0.1:4911");
    expect(gone).toContain("Start quarvel-server on this computer; when it listens on another port, set that port in Settings ▸ Server.");
    expect(gone).not.toMatch(desktopAdvice);

    inTheDesktop();
    expect(text(mount(() => <ServerDownDialog blocked="" {...ways} />))).toContain("It should start with Quarvel. If this does not go away, restart Quarvel.");
  });
});

describe("server refused the connection", () => {
  it("says where the secret is and where to paste it; in the desktop program, why its own was refused", () => {
    const browser = text(mount(() => <ServerRefusedDialog onSettings={() => {}} />));
    expect(browser).toContain("The Quarvel server at 127.0.0.1:4911 refused this page: it did not present the server's connection secret.");
    expect(browser).toContain("the file connection-secret in its data folder");
    expect(browser).toContain("Paste the file's content in Settings ▸ Server ▸ Connection secret.");

    inTheDesktop();
    const desktop = text(mount(() => <ServerRefusedDialog onSettings={() => {}} />));
    expect(desktop).toContain("Quarvel gave it the secret of its own data folder");
    expect(desktop).not.toContain("Paste");
  });
});

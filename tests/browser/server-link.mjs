// The page and its server in headless Chromium: the desktop program's server port, the way on from
// the server-down dialog, a server that stops under open workspaces, and saving in a plain browser.
import { after, afterEach, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { closeServerWorkspaces, freePort, openDemo, openPage, secretOf, shot, startCapture, startStack, stopStack } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = { timeout: 90000 };

/** The injected desktop bridge; `answers` gives command results by name, every call is recorded. */
function fakeDesktop(answers) {
  window.__hostCalls = [];
  const invoke = async (cmd, args) => {
    window.__hostCalls.push([cmd, args ?? null]);
    return answers[cmd] ?? null;
  };
  const listen = async () => () => {};
  Object.defineProperty(window, "__QUARVEL__", {
    value: Object.freeze({ invoke, listen, once: listen, emit: async () => null, emitTo: async () => null, label: "main" }),
  });
}

async function openSettings(page) {
  await page.locator(".head-btn[title='Settings']").click();
  await page.locator(".head-menu-item", { hasText: "Settings" }).click();
  await page.locator(".settings-main").waitFor();
}

const calls = (page, name) => page.evaluate((n) => window.__hostCalls.filter((c) => c[0] === n).map((c) => c[1]), name);

describe("the page and its server in Chromium", { timeout: 600000 }, () => {
  let site, context, port, server;

  before(async () => ({ site, context, port, server } = await startStack(binary)));
  afterEach(async () => closeServerWorkspaces(context, site.origin, port));
  after(() => stopStack({ site, context, server }));

  test("in the desktop program the page talks to the server on the program's port, whatever port it had stored", STEP, async () => {
    const stored = await freePort();
    const state = { owned: true, target: "", localPort: port, blocked: "", secret: secretOf(port) };
    const { page, errors } = await openPage(context, site.origin, stored, [fakeDesktop, { server_state: state }]);
    await page.locator(".dev-card").first().waitFor({ timeout: 20000 });
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: 20000 });
    // The liveness watcher probes the same port: no server-down dialog comes up.
    await page.waitForTimeout(4000);
    assert.equal(await page.locator(".modal-backdrop.server-down").count(), 0);
    assert.equal(await page.evaluate(() => localStorage.getItem("quarvel.settings.serverPort")), String(port));
    await openSettings(page);
    await page.locator(".settings-tab", { hasText: "Server" }).click();
    assert.equal(await page.locator(".set-local-port").inputValue(), String(port));
    assert.equal(await page.locator(".set-apply-port").isDisabled(), true);
    await page.keyboard.press("Escape");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the server-down dialog always leaves a way on: the settings above it, and trying again", STEP, async () => {
    const dead = await freePort();
    const { page, errors } = await openPage(context, site.origin, dead);
    const down = page.locator(".modal-backdrop.server-down");
    await down.waitFor({ state: "visible", timeout: 20000 });
    await shot(page, "server-down.png");
    assert.deepEqual(await down.getByRole("button").allInnerTexts(), ["Settings…", "Retry"]);
    await down.getByRole("button", { name: "Settings…" }).click();
    // The settings open on this computer's port, above the blurred dialog, and take clicks.
    const field = page.locator(".set-local-port");
    await field.waitFor({ timeout: 5000 });
    await field.click();
    await shot(page, "server-down-settings.png");
    await page.keyboard.press("Escape");
    await page.locator(".settings-main").waitFor({ state: "detached", timeout: 5000 });
    assert.equal(await down.isVisible(), true);
    await down.getByRole("button", { name: "Retry" }).click();
    assert.equal(await down.isVisible(), true);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("in the desktop program, Retry starts the program's server again: after a taken port by setting the same target", STEP, async () => {
    for (const [blocked, command, args] of [
      ["port_taken", "set_server_target", (p) => ({ addr: "", localPort: p })],
      ["", "restart_server", () => null],
    ]) {
      const dead = await freePort();
      const state = { owned: true, target: "", localPort: dead, blocked, secret: "" };
      const { page, errors } = await openPage(context, site.origin, dead, [fakeDesktop, { server_state: state }]);
      const down = page.locator(".modal-backdrop.server-down");
      await down.waitFor({ state: "visible", timeout: 20000 });
      const before = (await calls(page, command)).length;
      const asked = (await calls(page, "server_state")).length;
      await down.getByRole("button", { name: "Retry" }).click();
      await page.waitForFunction(([c, n]) => window.__hostCalls.filter((x) => x[0] === c).length > n, [command, before], { timeout: 5000 });
      assert.deepEqual((await calls(page, command)).at(-1), args(dead));
      await page.waitForFunction((n) => window.__hostCalls.filter((x) => x[0] === "server_state").length > n, asked, { timeout: 5000 });
      assert.deepEqual(errors, []);
      await page.close();
    }
  });
});

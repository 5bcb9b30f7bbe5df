// The page and its server in headless Chromium: the desktop program's server port, the way on from
// the server-down dialog, a server that refuses the page (its secret, its origin), a server that
// stops under open workspaces, and saving in a plain browser.
import { after, afterEach, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { QUIET, QuarvelServer, SUITE_BACKSTOP, TEST_BACKSTOP, closeServerWorkspaces, freePort, openDemo, openPage, secretOf, shot, startCapture, startStack, stopStack } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = TEST_BACKSTOP;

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

describe("the page and its server in Chromium", SUITE_BACKSTOP, () => {
  let site, context, port, server;

  before(async () => ({ site, context, port, server } = await startStack(binary)));
  afterEach(async () => closeServerWorkspaces(context, site.origin, port));
  after(() => stopStack({ site, context, server }));

  test("in the desktop program the page talks to the server on the program's port, whatever port it had stored", STEP, async () => {
    const stored = await freePort();
    const state = { owned: true, target: "", localPort: port, blocked: "", secret: secretOf(port) };
    const { page, errors } = await openPage(context, site.origin, stored, [fakeDesktop, { server_state: state }]);
    await page.locator(".dev-card").first().waitFor({ timeout: QUIET });
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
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
    await down.waitFor({ state: "visible", timeout: QUIET });
    await shot(page, "server-down.png");
    assert.deepEqual(await down.getByRole("button").allInnerTexts(), ["Settings…", "Retry"]);
    await down.getByRole("button", { name: "Settings…" }).click();
    // The settings open on this computer's port, above the blurred dialog, and take clicks.
    const field = page.locator(".set-local-port");
    await field.waitFor({ timeout: QUIET });
    await field.click();
    await shot(page, "server-down-settings.png");
    await page.keyboard.press("Escape");
    await page.locator(".settings-main").waitFor({ state: "detached", timeout: QUIET });
    assert.equal(await down.isVisible(), true);
    await down.getByRole("button", { name: "Retry" }).click();
    assert.equal(await down.isVisible(), true);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a page without the connection secret says the server refused it, and the secret pasted in Settings ▸ Server lets it in", STEP, async () => {
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    // The first load only: the reload after pasting keeps what was pasted.
    await page.addInitScript((p) => {
      if (sessionStorage.getItem("fresh")) return;
      sessionStorage.setItem("fresh", "1");
      localStorage.removeItem("quarvel.settings.serverSecret");
      localStorage.setItem("quarvel.settings.serverPort", String(p));
    }, port);
    await page.goto(site.origin + "/");
    const refused = page.locator(".modal-backdrop.server-refused");
    await refused.waitFor({ state: "visible", timeout: QUIET });
    await shot(page, "server-refused-secret.png");
    const text = await refused.innerText();
    assert.match(text, /Server refused the connection/);
    assert.match(text, new RegExp(`The Quarvel server at 127\\.0\\.0\\.1:${port} refused this page: it did not present the server's connection secret\\.`));
    assert.match(text, /the file connection-secret in its data folder/);
    assert.match(text, /Paste the file's content in Settings ▸ Server ▸ Connection secret\./);
    // The server answers: this is no server-down dialog.
    assert.equal(await page.locator(".modal-backdrop.server-down").count(), 0);
    await refused.getByRole("button", { name: "Settings…" }).click();
    const field = page.locator(".set-server-secret");
    await field.waitFor({ timeout: QUIET });
    assert.match(await page.locator(".settings-main").innerText(), /refused this page: it did not present the server's connection secret\./);
    assert.equal(await page.locator(".set-apply-secret").isDisabled(), true);
    await field.fill("not a secret");
    assert.equal(await page.locator(".set-apply-secret").isDisabled(), true);
    // As copied from the file: with its line end.
    await field.fill(secretOf(port) + "\n");
    await shot(page, "server-refused-settings.png");
    await Promise.all([page.waitForEvent("load"), page.locator(".set-apply-secret").click()]);
    await page.locator(".dev-card").first().waitFor({ timeout: QUIET });
    assert.equal(await page.evaluate(() => localStorage.getItem("quarvel.settings.serverSecret")), secretOf(port));
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    assert.equal(await refused.count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a server that refuses the page's origin is told apart from one that is not there, without desktop advice", STEP, async () => {
    // This page is at 127.0.0.1; this server lets in only the same page at localhost.
    const strictPort = await freePort();
    const strict = new QuarvelServer(binary, strictPort, site.origin.replace("127.0.0.1", "localhost"));
    try {
      await strict.ready();
      const dead = await freePort();
      for (const [name, target, said, notSaid] of [
        [
          "origin",
          strictPort,
          [
            `Something answers at 127.0.0.1:${strictPort}, but it refuses this page's connection.`,
            `this page's origin is ${site.origin}`,
            `QUARVEL_ALLOWED_ORIGINS=${site.origin}`,
            "localhost and 127.0.0.1 are different origins",
          ],
          /not reachable/,
        ],
        ["closed port", dead, [`is not reachable at ws://127.0.0.1:${dead}`, "Start quarvel-server on this computer"], /refuses this page/],
      ]) {
        const { page, errors } = await openPage(context, site.origin, target);
        const down = page.locator(".modal-backdrop.server-down");
        await down.waitFor({ state: "visible", timeout: QUIET });
        await shot(page, `server-down-${name.replace(" ", "-")}.png`);
        const text = await down.innerText();
        for (const t of said) assert.ok(text.includes(t), `${name}: ${t} in ${text}`);
        assert.doesNotMatch(text, notSaid, name);
        assert.doesNotMatch(text, /restart Quarvel|should start with Quarvel/, name);
        assert.deepEqual(errors, []);
        await page.close();
      }
    } finally {
      await strict.stop();
    }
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
      await down.waitFor({ state: "visible", timeout: QUIET });
      const before = (await calls(page, command)).length;
      const asked = (await calls(page, "server_state")).length;
      await down.getByRole("button", { name: "Retry" }).click();
      await page.waitForFunction(([c, n]) => window.__hostCalls.filter((x) => x[0] === c).length > n, [command, before], { timeout: QUIET });
      assert.deepEqual((await calls(page, command)).at(-1), args(dead));
      await page.waitForFunction((n) => window.__hostCalls.filter((x) => x[0] === "server_state").length > n, asked, { timeout: QUIET });
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("in a plain browser, Save, Save as… and the CSV export say why they cannot ask where, and nothing closes", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await page.setViewportSize({ width: 1400, height: 900 });
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "100k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    await page.locator(".tab .tab-dirty").waitFor({ timeout: QUIET });
    const notice = (title) => page.getByRole("dialog", { name: title });
    const said = async (title, text) => {
      const d = notice(title);
      await d.waitFor({ timeout: QUIET });
      assert.match(await d.innerText(), text);
      await d.getByRole("button", { name: "OK" }).click();
      await d.waitFor({ state: "detached" });
    };
    // The unsaved-changes question's Save: the tab and its capture stay.
    await page.locator(".tab .tab-close").click();
    await page.getByRole("dialog", { name: "Unsaved changes" }).getByRole("button", { name: "Save" }).click();
    await notice("Save workspace").waitFor({ timeout: QUIET });
    await shot(page, "browser-save-refused.png");
    await said("Save workspace", /^Save workspace[\s\S]*A page in a browser has no file dialog, so it cannot ask where to save this workspace: nothing was saved\./);
    assert.equal(await page.locator(".tab").count(), 1);
    assert.equal(await page.locator(".tab .tab-dirty").count(), 1);
    assert.equal(await page.locator(".capture-state").getAttribute("data-state"), "done");
    // The File menu's Save as….
    await page.getByTitle("File: new, open, save, duplicate").click();
    await page.locator(".ws-actions-menu").getByRole("button", { name: "Save as…" }).click();
    await said("Save workspace as", /A page in a browser has no file dialog/);
    // The CSV export: the dialog stays for another try or Cancel.
    const exportCard = page.locator('.dock-card[data-card="export"]');
    if (!(await exportCard.locator(".dock-entry").count())) await exportCard.locator(".dock-card-head").click();
    await exportCard.getByRole("button", { name: "Export to CSV…" }).click();
    const dialog = page.locator(".export-dialog");
    await dialog.getByRole("button", { name: "Export…" }).click();
    await said("Cannot export to CSV", /A page in a browser has no file dialog, so it cannot ask where to write the CSV file: nothing was exported\./);
    assert.equal(await dialog.isVisible(), true);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a server that dies under open workspaces: the page says what was lost, gives the right reason, and offers the autosave at once", TEST_BACKSTOP, async () => {
    // A server of its own, which this test kills.
    const own = await startStack(binary);
    try {
      const autosaves = path.join(own.server.dataDir, "autosave");
      const { page, errors } = await openPage(own.context, own.site.origin, own.port, () => {
        localStorage.setItem("quarvel.settings.autosaveEnabled", "true");
        localStorage.setItem("quarvel.settings.autosaveIntervalMin", "0.5");
      });
      await openDemo(page, "egret");
      await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
      await startCapture(page, "100k");
      await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
      await page.locator(".tab .tab-dirty").waitFor({ timeout: QUIET });
      // A copy in a tab that can only attach to it.
      await page.getByTitle("File: new, open, save, duplicate").click();
      await page.locator(".head-menu-item", { hasText: "Duplicate" }).click();
      await page.waitForFunction(() => document.querySelectorAll(".tab").length === 2, null, { timeout: QUIET });
      // The server's autosave pass writes the unsaved workspaces (every 30 s here).
      const written = () => (fs.existsSync(autosaves) ? fs.readdirSync(autosaves).filter((f) => /^ws-\d+\.quarv$/.test(f)) : []);
      for (let i = 0; i < 900 && written().length === 0; i++) await new Promise((r) => setTimeout(r, 100));
      assert.notEqual(written().length, 0, "an autosave was written");
      await new Promise((r) => setTimeout(r, 1000));

      own.server.proc.kill("SIGKILL");
      await own.server.exited;
      own.server.spawn();
      await own.server.ready();

      const stopped = page.getByRole("dialog", { name: "The server stopped" });
      await stopped.waitFor({ timeout: QUIET });
      await stopped.getByRole("button", { name: "Open the autosave" }).first().waitFor({ timeout: QUIET });
      await shot(page, "server-stopped.png");
      const text = await stopped.innerText();
      assert.match(text, /The Quarvel server stopped while these workspaces were open\./);
      assert.match(text, /Egret: its capture \(100\u00a0000 Sa\), its unsaved changes and its event log\. The tab now holds a new, empty workspace on the same device\./);
      assert.match(text, /Egret \(2\): .*The tab was closed\./);
      assert.doesNotMatch(text, /another client/);
      assert.equal(await page.getByRole("dialog", { name: "Workspaces no longer available" }).count(), 0);
      assert.equal(await page.getByRole("dialog", { name: "Recover autosaved workspaces" }).count(), 0);
      assert.deepEqual(await page.locator(".tab .tab-name").allInnerTexts(), ["Egret"]);
      // Opening the autosave brings the capture back in a tab of its own.
      await stopped.getByRole("button", { name: "Open the autosave" }).first().click();
      await page.waitForFunction(() => document.querySelectorAll(".tab").length === 2, null, { timeout: QUIET });
      await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
      assert.deepEqual(errors, []);
      await page.close();
    } finally {
      await stopStack(own);
    }
  });
});

// The settings dialog in headless Chromium against a real server: its sections,
// search, theme, shortcut editor, previews and the settings the server keeps.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import fs from "node:fs";
import http from "node:http";
import { QUIET, SUITE_BACKSTOP, TEST_BACKSTOP, freePort, openDemo, openPage, shot, socketUrl, startStack, stopStack, tearOff, untilValue } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = TEST_BACKSTOP;
const SECTIONS = ["Appearance", "Navigation", "Network", "Report", "Scripts", "Server", "Shortcuts", "Updates", "Workspace"];

/** The state replies a fresh control connection gets from the server. */
async function serverStates(page, port) {
  return page.evaluate(async ({ url, quiet }) => {
    const ws = new WebSocket(url);
    const got = {};
    ws.onmessage = (e) => {
      if (typeof e.data !== "string") return;
      const m = JSON.parse(e.data);
      if (["proxy_state", "autosave_state", "crash_state", "scripts"].includes(m.type)) got[m.type] = m;
    };
    await new Promise((r, j) => ((ws.onopen = r), (ws.onerror = j)));
    // A connection's opening messages carry them.
    for (const end = Date.now() + quiet; !(got.proxy_state && got.autosave_state && got.scripts) && Date.now() < end; ) await new Promise((r) => setTimeout(r, 20));
    ws.close();
    return got;
  }, { url: socketUrl(port), quiet: QUIET });
}

/** The server's states once the proxy to proxy.lan and the autosave are set (or, as they are, after QUIET ms). */
async function proxyAndAutosaveSet(page, port) {
  let st;
  for (const end = Date.now() + QUIET; Date.now() < end; ) {
    st = await serverStates(page, port);
    if (st.proxy_state?.host === "proxy.lan" && st.autosave_state?.enabled) break;
    await page.waitForTimeout(100);
  }
  return st;
}

async function openSettings(page) {
  await page.locator(".head-btn[title='Settings']").click();
  await page.locator(".head-menu-item", { hasText: "Settings" }).click();
  await page.locator(".settings-main").waitFor();
}

const tab = (page, name) => page.locator(".settings-tab", { hasText: name }).click();

describe("settings in Chromium", SUITE_BACKSTOP, () => {
  let site, context, port, server;
  // Where "Send to Morvane" goes: a local hook that keeps what it is sent.
  let hook;
  const posted = [];

  before(async () => {
    hook = http.createServer((req, res) => {
      let body = "";
      req.on("data", (d) => (body += d));
      req.on("end", () => {
        posted.push(body);
        res.writeHead(200).end();
      });
    });
    await new Promise((r) => hook.listen(0, "127.0.0.1", r));
    ({ site, context, port, server } = await startStack(binary, { QUARVEL_CRASH_WEBHOOK: `http://127.0.0.1:${hook.address().port}/report` }));
  });
  after(async () => {
    await stopStack({ site, context, server });
    hook?.close();
  });

  test("every section shows its settings, the search jumps to a setting by a word of its keywords", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openSettings(page);
    for (const name of SECTIONS) {
      await tab(page, name);
      await page.locator(".settings-section [data-set]").first().waitFor();
      await shot(page, `settings-${name.toLowerCase()}.png`);
    }
    const box = page.locator(".settings-search-input");
    await box.fill("wheel zoom");
    assert.match(await page.locator(".settings-suggest-opt").first().textContent(), /^Mouse wheel: horizontal zoom/);
    await box.fill("minimap");
    await box.press("Enter");
    await page.locator('.set-hit[data-set="navigation.miniview"]').waitFor();
    assert.equal(await page.locator(".settings-tab.active").textContent(), "Navigation");
    await box.fill("xyzzy");
    await page.getByText("No setting matches").waitFor();
    // Escape closes the suggestions first, then the dialog.
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".settings-main").count(), 1);
    await page.keyboard.press("Escape");
    await page.locator(".settings-main").waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a theme applies on OK and survives a reload; Cancel drops it", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openSettings(page);
    await tab(page, "Appearance");
    await page.locator('[data-set="appearance.theme"] select').selectOption("light");
    await page.locator(".settings-foot .ghost-btn", { hasText: "Cancel" }).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    await openSettings(page);
    await page.locator('[data-set="appearance.theme"] .set-help').click();
    await page.locator(".theme-row", { hasText: "Paper" }).click();
    await page.locator(".tdemo").waitFor();
    await shot(page, "settings-theme-demo.png");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    await page.locator(".settings-ok").click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "paper");
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "paper");
    await page.evaluate(() => localStorage.setItem("quarvel.settings.theme", JSON.stringify("dark")));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a recorded shortcut is marked when it clashes and answers once committed", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openSettings(page);
    await tab(page, "Shortcuts");
    const row = page.locator('[data-set="shortcut:ui.settings"]');
    await row.locator(".sc-combo").click();
    await page.locator(".shortcut-dialog").waitFor();
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyS");
    await page.keyboard.up("Control");
    await page.locator(".shortcut-clash", { hasText: "Save" }).waitFor();
    await shot(page, "settings-shortcut-record.png");
    await page.locator(".sc-assign").click();
    assert.equal(await row.locator(".sc-combo.clash").count(), 1);
    assert.equal(await page.locator('[data-set="shortcut:ws.save"] .sc-combo.clash').count(), 1);
    // A free chord instead, then OK: it opens the dialog.
    await row.locator(".sc-combo").click();
    await page.keyboard.press("Control+KeyK");
    await page.locator(".sc-assign").click();
    assert.equal(await row.locator(".sc-combo").textContent(), "Ctrl + K");
    await shot(page, "settings-shortcuts.png");
    await page.locator(".settings-ok").click();
    await page.locator(".settings-main").waitFor({ state: "detached" });
    await page.keyboard.press("Control+KeyK");
    await page.locator(".settings-main").waitFor();
    await tab(page, "Shortcuts");
    await page.locator(".sc-restore-all").click();
    await page.locator(".settings-ok").click();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the report buttons fetch the server's report, copy it and send it", STEP, async () => {
    // Before the proxy test: the proxy it sets would take the report nowhere.
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: site.origin });
    const { page, errors } = await openPage(context, site.origin, port);
    await openSettings(page);
    await tab(page, "Report");
    await page.getByRole("button", { name: "Copy to clipboard" }).click();
    await page.getByText("The report is on the clipboard.").waitFor();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /\[server\]/);
    await page.getByRole("button", { name: "Send to Morvane" }).click();
    await page.getByText(/Report sent, thank you.|could not be sent/).waitFor({ timeout: QUIET });
    assert.equal(await page.getByText(/Report sent, thank you.|could not be sent/).textContent(), "Report sent, thank you.");
    assert.equal(posted.length, 1);
    assert.ok(posted[0].includes("[server]"), "the hook did not get the report");
    await shot(page, "settings-report-sent.png");
    await page.locator(".settings-foot .ghost-btn", { hasText: "Cancel" }).click();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("proxy and autosave settings reach the server; the password is never stored by the page", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openSettings(page);
    await tab(page, "Network");
    await page.locator('[data-set="network.proxy"] select').selectOption("manual");
    await page.locator(".set-proxy-host").fill("proxy.lan");
    await page.locator(".set-proxy-port").fill("3128");
    await page.locator(".set-proxy-user").fill("ann");
    await page.locator(".set-proxy-pass").fill("s3cret-word");
    await tab(page, "Workspace");
    await page.locator('[data-set="workspace.autosave"] input').check();
    await page.locator(".set-autosave-min").fill("0.25");
    await page.locator(".set-autosave-min").blur();
    assert.equal(await page.locator(".set-autosave-min").inputValue(), "1");
    await page.locator(".settings-ok").click();
    const st = await proxyAndAutosaveSet(page, port);
    assert.equal(st.proxy_state.mode, "manual");
    assert.equal(st.proxy_state.port, 3128);
    assert.equal(st.proxy_state.user, "ann");
    assert.equal(st.proxy_state.has_password, true);
    assert.equal(st.autosave_state.interval_s, 60);
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    assert.ok(!stored.includes("s3cret-word"), "the password reached local storage");
    // After a reload the field shows no password, only that the server keeps one.
    await page.reload();
    await openSettings(page);
    await tab(page, "Network");
    await page.waitForFunction(() => document.querySelector(".set-proxy-pass")?.placeholder === "kept by the server");
    assert.equal(await page.locator(".set-proxy-pass").inputValue(), "");
    await page.locator(".settings-foot .ghost-btn", { hasText: "Cancel" }).click();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the local port field clamps, and the previews animate", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openSettings(page);
    await tab(page, "Server");
    const field = page.locator(".set-local-port");
    await field.fill("70000");
    assert.equal(await field.inputValue(), "65535");
    await field.fill("");
    assert.equal(await page.locator(".set-apply-port").isDisabled(), true);
    await tab(page, "Navigation");
    await page.locator('[data-set="navigation.rubber"] .set-help').click();
    const canvas = page.locator(".settings-help .preview-canvas").last();
    const pixels = () => canvas.evaluate((c) => c.toDataURL());
    await page.waitForTimeout(700);
    const a = await pixels();
    // A busy page draws late: later frames are read until one differs.
    await untilValue("the rubber band preview to move", pixels, (p) => p !== a);
    await shot(page, "settings-preview-rubber.png");
    await page.locator('[data-set="navigation.miniview"] .set-help').click();
    await page.locator(".preview-sample", { hasText: "Miniview" }).click();
    assert.equal(await page.locator('[data-set="navigation.miniview"] input').isChecked(), true);
    await shot(page, "settings-preview-miniview.png");
    // The row-drag demo carries the second row down; by hand a row follows the pointer.
    await page.locator('[data-set="navigation.rowdrag"] .set-help').click();
    const glide = page.locator(".settings-help .preview-sample").first().locator("canvas");
    await page.waitForTimeout(1000);
    const mid = await glide.evaluate((c) => c.toDataURL());
    await shot(page, "settings-preview-rowdrag.png");
    // A busy page draws late: later frames are read until one differs.
    const drawn = () => glide.evaluate((c) => c.toDataURL());
    const rest = await untilValue("the row-drag demo to move", drawn, (p) => p !== mid);
    const gb = await glide.boundingBox();
    await page.mouse.move(gb.x + 100, gb.y + 13);
    await page.mouse.down();
    await page.mouse.move(gb.x + 100, gb.y + 60, { steps: 6 });
    await untilValue("the dragged row to follow the pointer", drawn, (p) => p !== rest);
    await shot(page, "settings-preview-rowdrag-hand.png");
    await page.mouse.up();
    // A drag never picks the sample.
    assert.equal(await page.locator(".settings-help .preview-sample.active").textContent(), "Follows the pointer");
    await page.locator(".settings-foot .ghost-btn", { hasText: "Cancel" }).click();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the settings the server keeps survive its restart; a new script folder asks to restart and is read at the next start", STEP, async () => {
    // Runs after the proxy and autosave test. The server keeps the proxy in memory only,
    // so the page gives it back once the restarted server answers.
    await server.restart();
    const { page, errors } = await openPage(context, site.origin, port);
    let st = await proxyAndAutosaveSet(page, port);
    assert.equal(st.proxy_state.mode, "manual");
    assert.equal(st.proxy_state.host, "proxy.lan");
    assert.equal(st.proxy_state.user, "ann");
    assert.equal(st.autosave_state.enabled, true);
    assert.equal(st.autosave_state.interval_s, 60);

    const folder = path.join(server.dataDir, "other-library");
    fs.mkdirSync(folder);
    await openSettings(page);
    await tab(page, "Scripts");
    await page.locator(".set-library-dir").fill(folder);
    await page.locator(".settings-ok").click();
    await page.getByText("Quarvel has to restart to read the new folder. Anything not saved is lost.").waitFor();
    await shot(page, "settings-library-restart.png");
    await page.getByRole("button", { name: "Restart now" }).click();
    await page.locator(".settings-main").waitFor({ state: "detached" });
    assert.notEqual((await serverStates(page, port)).scripts.library_dir, folder, "the running server changed its folder");
    await server.restart();
    st = await serverStates(page, port);
    assert.equal(st.scripts.library_dir, folder);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a server switch from the settings closes the tear-off view windows first", STEP, async () => {
    const { page } = await openPage(context, site.origin, port);
    await openDemo(page, "egret");
    await page.locator('.main-row .capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await page.locator('.views-card [data-view="hex"]').click();
    const panelTab = page.locator('.bottom-tab[data-view="hex"]');
    await panelTab.waitFor({ timeout: QUIET });
    const popup = await tearOff(page, panelTab);
    await popup.locator('.view-window[data-view="hex"]').waitFor({ timeout: QUIET });
    const closed = popup.waitForEvent("close", { timeout: QUIET });
    await openSettings(page);
    await tab(page, "Server");
    await page.locator(".set-local-port").fill(String(await freePort()));
    await page.locator(".set-apply-port").click();
    await closed;
    await page.close();
  });
});

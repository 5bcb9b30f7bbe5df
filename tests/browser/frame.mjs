// The page's frame in headless Chromium against a real server: tabs and their
// names, docking, tear-off into a popup and back, the close questions, the
// file menu with save as and the recent list, the About dialog.
import { after, afterEach, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { QUIET, SUITE_BACKSTOP, TEST_BACKSTOP, artifacts, dragOut, closeServerWorkspaces, openDemo, openPage, presetServer, startCapture, startStack, stopStack, tearOff, tempDir } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = TEST_BACKSTOP;

/** The injected desktop bridge, answering the save dialog with `savePath` and recording calls. */
function fakeDesktop([savePath, owned]) {
  window.__hostCalls = [];
  const listeners = [];
  const invoke = async (cmd, args) => {
    window.__hostCalls.push([cmd, args ?? null]);
    if (cmd === "plugin:event|emit") for (const l of listeners.filter((l) => l.event === args.event)) l.cb({ event: args.event, payload: args.payload });
    if (cmd === "plugin:dialog|save") return savePath;
    if (cmd === "server_state") return { owned, blocked: "" };
    if (cmd === "host_info") return { os: "Linux 6.1", webview: "WebKitGTK 2.50.6", webhost: "3.24.38" };
    if (cmd === "third_party_notices") return "/opt/quarvel/THIRD-PARTY.txt";
    if (cmd === "plugin:window|is_maximized") return false;
    return null;
  };
  const listen = async (event, cb) => {
    const l = { event, cb };
    listeners.push(l);
    return () => listeners.splice(listeners.indexOf(l), 1);
  };
  window.__hostFire = (event, payload) => listeners.filter((l) => l.event === event).forEach((l) => l.cb({ event, payload }));
  Object.defineProperty(window, "__QUARVEL__", {
    value: Object.freeze({
      invoke,
      listen,
      once: listen,
      emit: (event, payload) => invoke("plugin:event|emit", { event, payload: payload ?? null }),
      emitTo: () => Promise.resolve(null),
      label: "main",
    }),
  });
}

const tabNames = (page) => page.locator(".tab .tab-name").allInnerTexts();
const idle = (page) => page.locator('.main-row .capture-state[data-state="idle"]').waitFor({ timeout: QUIET });

async function capture(page, samples = "100k") {
  await startCapture(page, samples);
  await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
}

describe("the page's frame in Chromium", SUITE_BACKSTOP, () => {
  let site, context, port, server;
  const shots = artifacts();

  before(async () => ({ site, context, port, server } = await startStack(binary)));
  afterEach(async () => closeServerWorkspaces(context, site.origin, port));
  after(() => stopStack({ site, context, server }));

  test("the home page shows device cards, the Open and Recent columns, and the tab bar its buttons", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, () => localStorage.removeItem("quarvel.recentFiles"));
    const card = page.locator('.dev-card[data-device="ospreys"]');
    await card.waitFor({ timeout: QUIET });
    assert.match(await page.locator(".home-nodevice").innerText(), /^No device connected\. The demo devices need none\.$/);
    assert.equal(await card.locator(".dev-model").innerText(), "Osprey-S");
    await page.waitForFunction(() => document.querySelector('.dev-card[data-device="ospreys"] .dev-specs').textContent.includes("·"), null, { timeout: QUIET });
    assert.match(await card.locator(".dev-specs").innerText(), /^18 channels · [\d.]+ [GM]S\/s$/);
    assert.equal(await card.locator(".dev-serial").innerText(), "SN -");
    assert.match(await card.locator(".dev-state").innerText(), /Simulated/);
    assert.equal(await card.getAttribute("title"), "Double-click: demo workspace");
    assert.equal(await page.locator(".dev-card").count(), 12);
    assert.match(await page.locator(".home-recent").innerText(), /Nothing opened yet\./);
    // Brand, File menu, "+", settings, About and Close; no minimise without the desktop program.
    const bar = page.locator("header.tab-bar[data-drag-region]");
    assert.equal(await bar.locator(".brand").innerText(), "Quarvel");
    for (const title of ["File: new, open, save, duplicate", "New workspace: connected and demo devices", "Settings", "About Quarvel", "Close"])
      assert.equal(await bar.locator(`[title="${title}"]`).count(), 1, title);
    assert.equal(await bar.locator('[title="Minimize"]').count(), 0);
    assert.equal(await bar.locator(".new-tab.active").count(), 1);
    // A double-click on a card creates its workspace.
    await card.locator(".dev-specs").dblclick();
    await idle(page);
    assert.deepEqual(await tabNames(page), ["Osprey-S"]);
    await page.screenshot({ path: path.join(shots, "frame-osprey.png") });
    await page.locator(".new-tab").click();
    await page.screenshot({ path: path.join(shots, "frame-home.png") });
    // Used once, the Osprey-S card comes first among the demo cards.
    assert.equal(await page.locator(".dev-card").first().getAttribute("data-device"), "ospreys");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("tabs carry their ids and unique names, keep their views, and a dirty tab asks before it closes", STEP, async () => {
    const saveDir = tempDir("quarvel-frame-");
    const saved = path.join(saveDir, "bench run.quarv");
    const { page, errors } = await openPage(context, site.origin, port, [fakeDesktop, [saved, true]]);
    await openDemo(page, "plover");
    await idle(page);
    await page.locator(".new-tab").click();
    await openDemo(page, "egret");
    await idle(page);
    await page.locator(".new-tab").click();
    await openDemo(page, "plover");
    await idle(page);
    assert.deepEqual(await tabNames(page), ["Plover", "Egret", "Plover (2)"]);
    const ids = await page.locator(".tab").evaluateAll((els) => els.map((e) => e.dataset.wsid));
    assert.deepEqual(ids, ["0", "1", "2"]);
    // Each tab keeps its own view: the Egret's capture is still there after switching away and back.
    await page.locator('.tab[data-wsid="1"]').click();
    await capture(page);
    await page.locator('.tab[data-wsid="0"]').click();
    assert.equal(await page.locator(".main-row").getAttribute("data-wsid"), "0");
    assert.equal(await page.locator(".capture-state").getAttribute("data-state"), "idle");
    await page.locator('.tab[data-wsid="1"]').click();
    assert.equal(await page.locator(".capture-state").getAttribute("data-state"), "done");
    // Closing the first Plover frees its name for the next one.
    await page.locator('.tab[data-wsid="0"] .tab-close').click();
    await page.locator(".new-tab").click();
    await openDemo(page, "plover");
    await idle(page);
    assert.deepEqual(await tabNames(page), ["Egret", "Plover (2)", "Plover"]);

    // The captured Egret is dirty: closing it asks, and each answer does what it says.
    await page.locator('.tab[data-wsid="1"] .tab-dirty[title="Unsaved changes"]').waitFor({ timeout: QUIET });
    await page.locator('.tab[data-wsid="1"]').click();
    await page.keyboard.press("Control+w");
    const ask = page.getByRole("dialog", { name: "Unsaved changes" });
    await ask.waitFor({ timeout: QUIET });
    assert.match(await ask.innerText(), /“Egret” has changes that are not saved\. Closing it loses them\./);
    await page.screenshot({ path: path.join(shots, "frame-unsaved.png") });
    await ask.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await page.locator('.tab[data-wsid="1"]').count(), 1);
    await page.keyboard.press("Control+w");
    await ask.getByRole("button", { name: "Save" }).click();
    await page.locator('.tab[data-wsid="1"]').waitFor({ state: "detached", timeout: QUIET });
    assert.ok(fs.existsSync(saved), "the save dialog's file was written");
    assert.ok(await page.evaluate(() => window.__hostCalls.some((c) => c[0] === "plugin:dialog|save" && c[1].defaultPath === "Egret.quarv")));
    // Without saving: the tab goes and nothing is written.
    await page.locator('.tab[data-wsid="2"]').click();
    await capture(page);
    await page.locator('.tab[data-wsid="2"] .tab-dirty').waitFor({ timeout: QUIET });
    await page.locator('.tab[data-wsid="2"] .tab-close').click();
    await ask.getByRole("button", { name: "Close without saving" }).click();
    await page.locator('.tab[data-wsid="2"]').waitFor({ state: "detached", timeout: QUIET });

    // The saved file is the first recent file; opened from the home page's list it comes back in a tab named after it.
    await page.locator(".new-tab").click();
    const recent = page.locator(".home-recent .recent-item").first();
    assert.equal(await recent.locator(".recent-name").innerText(), "bench run");
    assert.equal(await recent.getAttribute("title"), saved);
    await recent.click();
    await page.locator('.tab .tab-name:text-is("bench run")').waitFor({ timeout: QUIET });
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    await page.screenshot({ path: path.join(shots, "frame-restored.png") });
    // A tab loaded from a file has no device: a capture there is refused, and the page says so
    // instead of looking as if it captured; nothing changed, so the tab stays clean.
    await page.getByRole("button", { name: "Start capture" }).click();
    const refused = page.getByRole("dialog", { name: "Cannot start the capture" });
    await refused.waitFor({ timeout: QUIET });
    assert.match(await refused.innerText(), /This workspace was opened from a file and has no device attached\./);
    await page.screenshot({ path: path.join(shots, "frame-file-capture-refused.png") });
    await refused.getByRole("button", { name: "OK" }).click();
    assert.equal(await page.locator('.tab .tab-dirty').count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
    fs.rmSync(saveDir, { recursive: true, force: true });
  });

  test("the File menu saves under a new name, lists it under Open recent and opens it from there", STEP, async () => {
    const saveDir = tempDir("quarvel-frame-");
    const saved = path.join(saveDir, "copy.quarv");
    const { page, errors } = await openPage(context, site.origin, port, [fakeDesktop, [saved, true]]);
    await openDemo(page, "curlew-2");
    await idle(page);
    await page.getByTitle("File: new, open, save, duplicate").click();
    const menu = page.locator(".ws-actions-menu");
    // Never changed and never saved: Save is off, Save as… is on.
    assert.equal(await menu.getByRole("button", { name: "Save", exact: true }).isDisabled(), true);
    await page.screenshot({ path: path.join(shots, "frame-file-menu.png") });
    await menu.getByRole("button", { name: "Save as…" }).click();
    await page.waitForFunction((p) => JSON.parse(localStorage.getItem("quarvel.recentFiles") ?? "[]")[0] === p, saved, { timeout: QUIET });
    assert.ok(fs.existsSync(saved));
    await page.getByTitle("File: new, open, save, duplicate").click();
    assert.equal(await menu.getByRole("button", { name: "Save", exact: true }).getAttribute("title"), "Save to " + saved);
    await menu.getByRole("button", { name: "Open recent" }).click();
    const entry = page.locator(".recent-entry").first();
    assert.equal(await entry.locator(".recent-path").innerText(), saved);
    // The path is already shown: the tab is selected, no second tab.
    await entry.click();
    assert.deepEqual(await tabNames(page), ["Curlew-2"]);
    // Escape closes the menu.
    await page.getByTitle("File: new, open, save, duplicate").click();
    await page.keyboard.press("Escape");
    assert.equal(await menu.count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
    fs.rmSync(saveDir, { recursive: true, force: true });
  });

  test("a view docks bottom and right, tears off into a popup that follows the workspace, and docks back", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "egret");
    await idle(page);
    // The Views card opens the Hex View in the bottom panel.
    await page.locator('.views-card [data-view="hex"]').click();
    const panelTab = page.locator('.bottom-tab[data-view="hex"]');
    await panelTab.waitFor({ timeout: QUIET });
    await page.locator('.bottom-body .view-host[data-view="hex"]').waitFor({ timeout: QUIET });
    assert.equal(await page.locator(".bottom-panel").evaluate((e) => e.getBoundingClientRect().height), 240);
    await page.screenshot({ path: path.join(shots, "frame-bottom.png") });
    // Ctrl+L toggles the Log View.
    await page.keyboard.press("Control+l");
    await page.locator('.bottom-tab[data-view="log"].active').waitFor({ timeout: QUIET });
    await page.keyboard.press("Control+l");
    await page.locator('.bottom-tab[data-view="log"]').waitFor({ state: "detached" });

    // A drag out of the panel opens the view's window.
    const popup = await tearOff(page, panelTab);
    await popup.locator('.view-window[data-view="hex"] .view-window-title').waitFor({ timeout: QUIET });
    assert.equal(await popup.title(), "Egret - Hex View");
    assert.match(new URL(popup.url()).search, /^\?ws=egret&attach=\d+&view=hex&home=bottom&tearoff=1$/);
    assert.equal(await panelTab.count(), 0);
    await popup.screenshot({ path: path.join(artifacts(), "frame-popup.png") });

    // Both windows follow the workspace: a selection made in the view window reaches the main window's tab.
    const wsId = Number(new URL(popup.url()).searchParams.get("attach"));
    await popup.evaluate((wsId) => new BroadcastChannel("quarvel-view-link").postMessage({ wsId, from: "test", select: { channel: 0, start: 100, end: 200 } }), wsId);
    // The main window's snap hint follows re-dock drags over its right zone, then the drop docks the view there.
    await popup.evaluate(
      (wsId) => new BroadcastChannel("quarvel-view-link").postMessage({ wsId, from: "test", redockDrag: { view: "hex", zone: "right", rightW: 420, bottomH: 240 } }),
      wsId,
    );
    const hint = page.locator('.snap-hint[data-zone="right"]');
    await hint.waitFor({ timeout: QUIET });
    assert.equal((await hint.boundingBox()).width, 420);
    await page.screenshot({ path: path.join(shots, "frame-snap-hint.png") });
    await popup.evaluate((wsId) => new BroadcastChannel("quarvel-view-link").postMessage({ wsId, from: "test", redockDrop: { view: "hex", zone: "right" } }), wsId);
    await page.locator('.right-view[data-view="hex"] .view-host[data-view="hex"]').waitFor({ timeout: QUIET });
    assert.equal(await hint.count(), 0);
    await page.screenshot({ path: path.join(shots, "frame-right.png") });
    assert.equal(await popup.isClosed(), false);
    await popup.close();

    // From the right edge it tears off again; its dock button sends it home to the right.
    const right = page.locator('.right-view[data-view="hex"]');
    const popup2 = await dragOut(
      page,
      async () => {
        const head = await right.locator(".right-head").boundingBox();
        await page.mouse.move(head.x + 20, head.y + 10);
        await page.mouse.down();
        await page.mouse.move(head.x - 40, head.y + 40, { steps: 4 });
        await page.mouse.up();
      },
      async () => (await right.count()) > 0,
    );
    const dock = popup2.getByTitle("Dock this view back into Quarvel (right panel)");
    await dock.waitFor({ timeout: QUIET });
    const closing = popup2.waitForEvent("close", { timeout: QUIET });
    await dock.click();
    await page.locator('.right-view[data-view="hex"]').waitFor({ timeout: QUIET });
    await closing;
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("after a click on a dock entry Space and Ctrl+M are the shortcuts; an entry reached by Tab takes Space", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "plover");
    await idle(page);
    await capture(page, "50k");
    const state = page.locator(".main-row .capture-state");
    const logTab = page.locator('.bottom-tab[data-view="log"]');
    await page.locator('.views-card [data-view="log"]').click();
    await logTab.waitFor({ timeout: QUIET });
    // Space starts the capture; the entry, still focused, is not pressed again.
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.view), "log");
    await page.keyboard.press(" ");
    await page.waitForFunction(() => (document.querySelector(".logview-page")?.textContent?.match(/capture start/g)?.length ?? 0) >= 2, null, { timeout: QUIET });
    await page.locator('.main-row .capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    assert.equal(await logTab.count(), 1, "the Log View stayed open");

    // Ctrl+M on the focused Markers View entry starts a marker, dropped by a click on the waveform.
    await page.locator('.views-card [data-view="markers"]').click();
    await page.locator('.bottom-tab[data-view="markers"]').click();
    await page.locator('.views-card [data-view="markers"]').focus();
    await page.keyboard.press("Control+m");
    const wave = await page.locator(".wf-overlay").boundingBox();
    await page.mouse.move(wave.x + wave.width / 2, wave.y + 40);
    await page.mouse.move(wave.x + wave.width / 2 + 10, wave.y + 40);
    await page.mouse.click(wave.x + wave.width / 2 + 10, wave.y + 40);
    await page.locator(".bottom-body", { hasText: "M1" }).waitFor({ timeout: QUIET });

    // An entry reached from the keyboard is pressed by Space, and nothing else runs.
    await page.locator('.views-card [data-view="markers"]').focus();
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.view), "log");
    await page.keyboard.press(" ");
    await logTab.waitFor({ state: "detached", timeout: QUIET });
    assert.equal(await state.getAttribute("data-state"), "done");
    await page.screenshot({ path: path.join(shots, "frame-dock-keys.png") });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a tab attached to a workspace shows its capture settings and names and follows the other tab's captures, renames and dock edits", STEP, async () => {
    const keepId = () => {
      const Real = window.WebSocket;
      window.WebSocket = class extends Real {
        constructor(...a) {
          super(...a);
          this.addEventListener("message", (e) => typeof e.data === "string" && e.data.includes('"type":"hello"') && (window.__wsId = JSON.parse(e.data).workspace_id));
        }
        send(d) {
          if (typeof d === "string" && d.includes('"type":"set_ui_state"')) window.__uiStates = (window.__uiStates ?? 0) + 1;
          super.send(d);
        }
      };
    };
    const { page: a, errors } = await openPage(context, site.origin, port, keepId);
    await openDemo(a, "egret");
    await idle(a);
    const id = await a.evaluate(() => window.__wsId);
    await a.locator(".wf-header .wf-long").first().click();
    await a.locator(".wf-rename").fill("Console TX");
    await a.keyboard.press("Enter");
    const b = await context.newPage();
    await b.addInitScript(keepId);
    await presetServer(b, port);
    await b.goto(`${site.origin}/?ws=egret&attach=${id}`);
    await idle(b);
    // The name given in the other tab before this one attached.
    await b.locator(".wf-header .wf-long", { hasText: "Console TX" }).waitFor({ timeout: QUIET });
    const rate = (p) => p.locator(".device-card .dc-rate .combo").innerText();
    const length = (p) => p.locator(".device-card .dc-length .combo").innerText();
    // Each capture of the other tab, with other settings, is followed.
    for (const pick of [2, 4]) {
      await a.locator(".device-card .dc-rate .combo").click();
      await a.locator(".combo-pop .combo-opt").nth(pick).click();
      await capture(a, "50k");
      const want = await rate(a);
      await b.waitForFunction((w) => document.querySelector(".device-card .dc-rate .combo")?.textContent?.startsWith(w), want.split(" (")[0], { timeout: QUIET });
      assert.equal(await rate(b), want);
      assert.match(await length(b), /^50 kSa/);
    }
    // Names given after attaching and dock edits without a capture, made in either tab, show in the other.
    const rateIs = async (p, w) => {
      await p.waitForFunction((w) => document.querySelector(".device-card .dc-rate .combo")?.textContent?.startsWith(w), w.split(" (")[0], { timeout: QUIET });
      assert.equal(await rate(p), w);
    };
    for (const [from, to, name, pick] of [
      [a, b, "Probe RX", 1],
      [b, a, "Clock in", 3],
    ]) {
      await from.locator(".wf-header .wf-long").nth(1).click();
      await from.locator(".wf-rename").fill(name);
      await from.keyboard.press("Enter");
      await to.locator(".wf-header .wf-long", { hasText: name }).waitFor({ timeout: QUIET });
      await from.locator(".device-card .dc-rate .combo").click();
      await from.locator(".combo-pop .combo-opt").nth(pick).click();
      const want = await rate(from);
      await rateIs(to, want);
      // The tab that took the change keeps it, and its own view: the first name stays.
      assert.equal(await rate(from), want);
      await to.locator(".wf-header .wf-long", { hasText: "Console TX" }).waitFor({ timeout: QUIET });
    }
    // Neither tab sends a state it took from the other back: the two fall quiet.
    const sent = () => Promise.all([a, b].map((p) => p.evaluate(() => window.__uiStates ?? 0)));
    // A send still due from the last edit may come; tabs that answer each other never stop.
    let last = await sent();
    for (const end = Date.now() + QUIET; ; ) {
      await new Promise((r) => setTimeout(r, 3000));
      const now = await sent();
      if (now.join() === last.join()) break;
      assert.ok(Date.now() < end, `the tabs keep sending their states: ${now.join()}`);
      last = now;
    }
    await b.screenshot({ path: path.join(shots, "frame-attached-settings.png") });
    assert.deepEqual(errors, []);
    await b.close();
    await a.close();
  });

  test("the About dialog shows the builds and the environment and copies the version details", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, [fakeDesktop, [null, true]]);
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: site.origin });
    await page.getByTitle("About Quarvel").click();
    const about = page.getByRole("dialog", { name: "About" });
    await about.waitFor({ timeout: QUIET });
    await about.locator(".about-val", { hasText: "app-started" }).waitFor({ timeout: QUIET });
    const text = await about.innerText();
    assert.match(text, /Quarvel 6\.0\.19/);
    assert.match(text, new RegExp(`local 127\\.0\\.0\\.1:${port} \\(app-started\\)`));
    assert.match(text, /GTK 3\.24\.38 · WebKitGTK 2\.50\.6/);
    assert.match(text, /Third-party licences/);
    await page.screenshot({ path: path.join(shots, "frame-about.png") });
    await about.getByRole("button", { name: "Copy version details" }).click();
    await about.getByRole("button", { name: "Copied" }).waitFor({ timeout: QUIET });
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /^Quarvel 6\.0\.19\nClient: cd25eab-dirty · 2026-10-03\nServer: .+\nServer address: local 127\.0\.0\.1:\d+ \(app-started\)\nScripting API: .+\nSDK: .+\nOS: Linux 6\.1\nEngine: GTK 3\.24\.38 · WebKitGTK 2\.50\.6$/);
    await page.keyboard.press("Escape");
    await about.waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });
});

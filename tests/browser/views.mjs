// The list views in headless Chromium against a real server: an Egret demo
// capture decoded by the UART test scripts, added through the protocol on the
// page's own workspace connection.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { QUIET, SUITE_BACKSTOP, TEST_BACKSTOP, artifacts, openDemo, openPage, repo, shot, startCapture, startStack, stopStack, tearOff, untilValue, untilServerWorkspaces } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = TEST_BACKSTOP;

/** Keeps the page's workspace socket so that the test can add decoders on it. */
function keepSockets() {
  const Real = window.WebSocket;
  window.__sockets = [];
  window.WebSocket = class extends Real {
    constructor(...a) {
      super(...a);
      window.__sockets.push(this);
      this.addEventListener("message", (e) => {
        if (typeof e.data === "string" && e.data.includes('"type":"hello"')) {
          window.__wsSocket = this;
          window.__wsId = JSON.parse(e.data).workspace_id;
        }
      });
    }
  };
}

async function decodedCapture(page, samples) {
  if ((await page.locator(".device-card").count()) === 0) await openDemo(page, "egret");
  await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
  await startCapture(page, samples);
  await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
  await page.evaluate(() => {
    const values = [{ id: "ch", value: "0" }, { id: "baud", value: "115200" }];
    window.__wsSocket.send(JSON.stringify({ type: "add_decoder", id: 90001, file_name: "uart.js", values }));
    window.__wsSocket.send(JSON.stringify({ type: "add_decoder", id: 90002, file_name: "uart_packets.js", values }));
  });
}

/** Closes the page's workspace on the server, so that the next test is not offered it back. */
async function closeWorkspace(page, port) {
  await page.evaluate(() => window.__wsSocket.send(JSON.stringify({ type: "close_workspace", workspace_id: window.__wsId })));
  const id = await page.evaluate(() => window.__wsId);
  await untilServerWorkspaces(page.context(), new URL(page.url()).origin, port, `workspace ${id} closed`, (l) => !l.some((w) => w.workspace_id === id));
  await page.close();
}

/** Shows a view in the bottom panel: opened from the Views card, or selected when it is open already. */
async function openView(page, key) {
  const tab = page.locator(`.bottom-tab[data-view="${key}"]`);
  if ((await tab.count()) === 0) await page.locator(`.views-card [data-view="${key}"]`).click();
  await tab.click();
}

describe("list views in Chromium", SUITE_BACKSTOP, () => {
  let site, context, port, server;

  before(async () => ({ site, context, port, server } = await startStack(binary, { QUARVEL_SCRIPTS_DIR: path.join(repo, "tests", "scripts") })));
  after(() => stopStack({ site, context, server }));

  test("the Raw, Packet, Hex and Log views list the decoded capture, and a marker shows in the Markers View", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, keepSockets);
    await page.setViewportSize({ width: 1400, height: 900 });
    await decodedCapture(page, "10M");

    // Raw View: rows arrive, scroll to the end and back, and a filter narrows them.
    await openView(page, "raw");
    const loaded = page.locator(".rawview .prow:not(.prow-ghost)");
    await loaded.first().waitFor({ timeout: QUIET });
    const firstCells = await loaded.first().locator(".pcell").allInnerTexts();
    assert.equal(firstCells[0], "0");
    assert.equal(firstCells[4], "uart.js");
    assert.ok(firstCells[6].length > 0, JSON.stringify(firstCells));
    await shot(page, "view-raw.png");
    const rows = await page.evaluate(() => {
      const l = document.querySelector(".rawview .vlist");
      l.scrollTop = l.scrollHeight;
      return Math.round(document.querySelector(".rawview .vlist-inner").offsetHeight / 24);
    });
    await page.waitForFunction(
      (n) => [...document.querySelectorAll(".rawview .prow:not(.prow-ghost) .pcell-num")].some((c) => Number(c.textContent) === n - 1),
      rows,
      { timeout: QUIET },
    );
    await page.evaluate(() => (document.querySelector(".rawview .vlist").scrollTop = 0));
    await page.waitForFunction(() => document.querySelector(".rawview .prow:not(.prow-ghost) .pcell-num")?.textContent === "0", null, { timeout: QUIET });

    // A range dragged over four rows becomes the waveform's hex selection.
    const r0 = await loaded.nth(0).boundingBox();
    const r3 = await loaded.nth(3).boundingBox();
    await page.mouse.move(r0.x + 200, r0.y + 10);
    await page.mouse.down();
    await page.mouse.move(r3.x + 200, r3.y + 8, { steps: 6 });
    await page.mouse.up();
    await page.waitForFunction(() => window.__waveView?.hexSel?.length > 0, null, { timeout: QUIET });
    assert.equal(await page.locator(".rawview .prow.prow-sel").count(), 4);
    await shot(page, "view-raw-selection.png");

    // A bad From text is marked and changes nothing; a content filter narrows the list.
    const from = page.locator('.rawview input[placeholder="From…"]');
    await from.fill("12 parsecs");
    await page.locator(".rawview input.bad").waitFor({ timeout: QUIET });
    const content = await loaded.first().locator(".pcell-content").innerText();
    await page.locator('.rawview input[placeholder="Content…"]').fill(content);
    await page.waitForFunction(
      (t) => {
        const c = [...document.querySelectorAll(".rawview .prow:not(.prow-ghost) .pcell-content")];
        return c.length > 0 && c.every((x) => x.textContent.includes(t));
      },
      content,
      { timeout: QUIET },
    ).catch(() => {});
    const filtered = await page.locator(".rawview .prow:not(.prow-ghost) .pcell-content").allInnerTexts();
    assert.ok(filtered.length > 0 && filtered.every((t) => t.includes(content)), JSON.stringify({ content, filtered }));
    await page.locator(".rawview .colf-reset").click();

    // Packet View: bursts fold and unfold.
    await openView(page, "packets");
    const fold = page.locator(".packetview .pkt-fold:not(.pkt-fold-all)").first();
    await fold.waitFor({ timeout: QUIET });
    const before = await page.locator(".packetview .prow:not(.prow-ghost)").count();
    const childrenBefore = await page.locator(".packetview .pkt-child").count();
    assert.ok(childrenBefore > 0);
    await page.locator(".packetview .pkt-fold-all").click();
    await page.waitForFunction(() => document.querySelectorAll(".packetview .pkt-child").length === 0, null, { timeout: QUIET });
    await shot(page, "view-packets-folded.png");
    await page.locator(".packetview .pkt-fold-all").click();
    await page.waitForFunction((n) => document.querySelectorAll(".packetview .pkt-child").length > 0, before, { timeout: QUIET });
    await shot(page, "view-packets.png");

    // Hex View: the bytes, a hex and a text search whose match is selected on the waveform.
    await openView(page, "hex");
    await page.locator(".hexview .hexrow .hx:not(.hx-ghost):not(.hx-empty)").first().waitFor({ timeout: QUIET });
    const firstByte = await page.locator(".hexview .hexrow .hx:not(.hx-ghost)").first().innerText();
    await page.locator(".hexview-page .find-input").fill(firstByte);
    await page.locator(".hexview-page .find-count").waitFor({ timeout: QUIET });
    await page.waitForFunction(() => /^\d+ \/ \d+$/.test(document.querySelector(".hexview-page .find-count")?.textContent ?? ""), null, { timeout: QUIET });
    await page.waitForFunction(() => document.querySelectorAll(".hexview .hx.hx-sel").length === 1 && window.__waveView?.hexSel?.length === 1, null, { timeout: QUIET });
    const ch = await page.locator(".hexview .hx-ch:not(.hx-empty)").first().innerText();
    await page.locator(".hexview-page .find-mode").click();
    assert.equal(await page.locator(".hexview-page .find-mode").innerText(), "text");
    await page.locator(".hexview-page .find-input").fill(ch === "·" ? "" : ch);
    if (ch !== "·") await page.waitForFunction(() => /^\d+ \/ \d+$/.test(document.querySelector(".hexview-page .find-count")?.textContent ?? ""), null, { timeout: QUIET });
    await shot(page, "view-hex.png");

    // Log View: filtered by level.
    await openView(page, "log");
    await page.locator(".logview .logline").first().waitFor({ timeout: QUIET });
    const all = await page.locator(".logview .logline").count();
    await page.locator(".logview-page .colf-btn").nth(1).click();
    await page.locator(".colf-pop .colf-opt", { hasText: "Errors" }).click();
    await page.keyboard.press("Escape");
    const errorsOnly = await page.locator(".logview .logline").count();
    assert.ok(errorsOnly <= all);
    assert.equal(await page.locator(".logview .logline:not(.logline-error)").count(), 0);
    await shot(page, "view-log.png");

    // Markers View: a marker added on the server is listed with its time.
    await page.evaluate(() => window.__wsSocket.send(JSON.stringify({ type: "add_marker", sample: 1000000, id: 90003 })));
    await openView(page, "markers");
    await page.locator(".markersview .prow .mv-mk", { hasText: "M1" }).waitFor({ timeout: QUIET });
    assert.match(await page.locator(".markersview .prow", { hasText: "M1" }).innerText(), /\d s$/);
    await shot(page, "view-markers.png");

    // The same view torn off into a window of its own keeps working on the workspace.
    const wsId = await page.evaluate(() => window.__wsId);
    const win = await context.newPage();
    await win.goto(`${site.origin}/?view=raw&ws=egret&attach=${wsId}`);
    await win.locator(".rawview .prow:not(.prow-ghost)").first().waitFor({ timeout: QUIET });
    assert.equal(await win.locator(".rawview .prow:not(.prow-ghost) .pcell-num").first().innerText(), "0");
    await win.screenshot({ path: path.join(artifacts(), "view-window-raw.png") });
    await win.close();
    assert.deepEqual(errors, []);
    await closeWorkspace(page, port);
  });
  test("a hex match out of sight is scrolled to, and the Log View's Clear keeps its word at every width", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, keepSockets);
    await page.setViewportSize({ width: 1400, height: 900 });
    // At the slowest rate the same length holds a hundred times the bytes: many rows of them.
    await openDemo(page, "egret");
    await page.locator(".device-card .dc-rate .combo").click();
    await page.locator(".combo-pop .combo-opt").last().click();
    await decodedCapture(page, "10M");
    await openView(page, "hex");
    const list = page.locator(".hexview");
    await list.locator(".hexrow .hx:not(.hx-ghost):not(.hx-empty)").first().waitFor({ timeout: QUIET });
    const firstByte = await list.locator(".hexrow .hx:not(.hx-ghost)").first().innerText();
    const input = page.locator(".hexview-page .find-input");
    await input.fill(firstByte);
    await page.waitForFunction(() => /^1 \/ \d+$/.test(document.querySelector(".hexview-page .find-count")?.textContent ?? ""), null, { timeout: QUIET });
    // Previous from the first byte goes round to the last match, far below the shown rows.
    await input.press("Shift+Enter");
    await page.waitForFunction(() => {
      const [n, of] = (document.querySelector(".hexview-page .find-count")?.textContent ?? "").split(" / ");
      return n === of && n !== undefined;
    }, null, { timeout: QUIET });
    const sel = list.locator(".hx.hx-sel").first();
    await sel.waitFor({ timeout: QUIET });
    const rowOffset = await sel.evaluate((el) => parseInt(el.closest(".hexrow").querySelector(".hex-off").textContent, 16));
    const { scrollTop, clientHeight, scrollHeight } = await list.evaluate((el) => ({ scrollTop: el.scrollTop, clientHeight: el.clientHeight, scrollHeight: el.scrollHeight }));
    const y = (rowOffset / 16) * 22;
    assert.ok(y > clientHeight, `the last match's row at ${y} lies below the first screen`);
    // Centred a row above the middle, as far as the rows reach.
    const want = Math.min(scrollHeight - clientHeight, Math.max(0, y - Math.max(0, clientHeight / 2 - 22)));
    assert.equal(scrollTop, want, JSON.stringify({ y, scrollTop, clientHeight, scrollHeight }));
    // What a person sees there is the match, not whatever covers or clips the list.
    const seen = await sel.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === el;
    });
    assert.ok(seen, "the match shows in the list");
    await shot(page, "view-hex-found.png");

    // Typed and stepped at a typist's pace: Enter right after the last key still steps from the first
    // match, and Shift+Enter steps back.
    const ordinal = (want) =>
      page.waitForFunction((w) => new RegExp(`^${w} / \\d+$`).test(document.querySelector(".hexview-page .find-count")?.textContent ?? ""), want, { timeout: QUIET });
    await list.evaluate((el) => (el.scrollTop = 0));
    await page.waitForFunction(() => document.querySelector(".hexview .hexrow .hex-off")?.textContent?.match(/^0+$/), null, { timeout: QUIET });
    await input.fill("");
    await input.pressSequentially(firstByte);
    await input.press("Enter");
    await input.press("Enter");
    await ordinal(2);
    // Past the typing's own search and the refresh after it, the step stays.
    await page.waitForTimeout(1000);
    await ordinal(2);
    await input.press("Enter");
    await ordinal(3);
    await input.press("Shift+Enter");
    await ordinal(2);

    await openView(page, "log");
    for (const width of [1400, 1425, 1450]) {
      await page.setViewportSize({ width, height: 900 });
      const clear = page.locator(".logview-page .log-clear");
      const fit = await clear.evaluate((el) => el.scrollWidth <= el.clientWidth);
      assert.ok(fit, `"Clear" fits its button at ${width} px`);
      assert.equal(await clear.innerText(), "Clear");
    }
    assert.deepEqual(errors, []);
    await closeWorkspace(page, port);
  });

  test("switched to the light theme, the miniview takes its colours and the active tab is marked; Capture info closes on Escape", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, keepSockets);
    await page.evaluate(() => localStorage.setItem("quarvel.settings.miniview", JSON.stringify(true)));
    await page.reload();
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "1M");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    // The miniview lies in the bottom strip of the overlay: the mean grey of a pixel in it.
    const stripGrey = () =>
      page.evaluate(() => {
        const c = document.querySelector(".wf-overlay");
        const d = c.getContext("2d").getImageData(Math.round(c.width * 0.5), c.height - 4, 1, 1).data;
        return (d[0] + d[1] + d[2]) / 3;
      });
    await page.waitForTimeout(500);
    const dark = await stripGrey();
    await page.locator(".head-btn[title='Settings']").click();
    await page.locator(".head-menu-item", { hasText: "Settings" }).click();
    await page.locator(".settings-tab", { hasText: "Appearance" }).click();
    await page.locator('[data-set="appearance.theme"] select').selectOption("light");
    await page.locator(".settings-ok").click();
    await page.waitForFunction(() => document.documentElement.dataset.theme === "light");
    // Drawn light on a later frame.
    await untilValue(`the miniview to turn light (mean ${dark} before)`, stripGrey, (lit) => lit > 150 && lit > dark);
    await shot(page, "view-light-miniview.png");
    assert.match(await page.locator(".tab.active").evaluate((el) => getComputedStyle(el).boxShadow), /inset/);
    // The Capture info panel, like every popup of the page, closes on Escape.
    await page.locator('.icon-btn[title^="Capture info"]').click();
    await page.locator(".capture-info").waitFor();
    await page.keyboard.press("Escape");
    await page.locator(".capture-info").waitFor({ state: "detached", timeout: QUIET });
    await page.evaluate(() => localStorage.clear());
    assert.deepEqual(errors, []);
    await closeWorkspace(page, port);
  });

  test("an item selected in a torn-off view shows in the main window, and messages of another shape or workspace change nothing", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, keepSockets);
    await page.setViewportSize({ width: 1400, height: 900 });
    await decodedCapture(page, "1M");
    await openView(page, "raw");
    await page.locator(".rawview .prow:not(.prow-ghost)").first().waitFor({ timeout: QUIET });
    // Dragged out of the bottom panel, the Raw View opens in a window of its own.
    const popup = await tearOff(page, page.locator('.bottom-tab[data-view="raw"]'));
    const rows = popup.locator(".rawview .prow:not(.prow-ghost)");
    await rows.nth(2).waitFor({ timeout: QUIET });
    const picked = rows.nth(2);
    await picked.click();
    await popup.locator(".rawview .prow.prow-sel").waitFor({ timeout: QUIET });
    const item = await page.waitForFunction(() => window.__waveView?.item, null, { timeout: QUIET }).then((h) => h.jsonValue());
    assert.equal(typeof item.start, "number");
    const wsId = await page.evaluate(() => window.__wsId);
    // A message for another workspace, one without a sender, and one of a foreign shape are dropped.
    await page.evaluate((wsId) => {
      const c = new BroadcastChannel("quarvel-view-link");
      c.postMessage({ wsId: wsId + 1000, from: "other", select: null });
      c.postMessage({ wsId, select: null });
      c.postMessage([{ wsId, from: "other", select: null }]);
      c.postMessage({ wsId: String(wsId), from: "other", select: null });
      c.close();
    }, wsId);
    await page.waitForTimeout(500);
    assert.deepEqual(await page.evaluate(() => window.__waveView.item), item);
    // One of the link's own shape from another window of this workspace is taken.
    await popup.evaluate((wsId) => {
      const c = new BroadcastChannel("quarvel-view-link");
      c.postMessage({ wsId, from: "other", select: null });
      c.close();
    }, wsId);
    await page.waitForFunction(() => window.__waveView && window.__waveView.item === null, null, { timeout: QUIET });
    await popup.locator(".rawview .prow.prow-sel").waitFor({ state: "detached", timeout: QUIET });
    await popup.close();
    assert.deepEqual(errors, []);
    await closeWorkspace(page, port);
  });

  test("markers, measures and the overlay editor work on the waveform, and the status bar reads the pointer", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, keepSockets);
    await page.setViewportSize({ width: 1400, height: 900 });
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "2M");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    await page.waitForFunction(() => window.__waveView && !window.__waveView.approx, null, { timeout: QUIET });
    const plot = await page.locator(".wf-plot").boundingBox();
    const wv = await page.evaluate(() => window.__waveView);
    const headers = await page.locator(".wf-header").evaluateAll((hs) => hs.map((h) => { const b = h.getBoundingClientRect(); return { top: b.top, h: b.height }; }));
    const rowY = (i) => headers[i].top + headers[i].h / 2;
    const at = (x, i) => ({ x: plot.x + x, y: rowY(i) });

    // The status bar shows the state, rate and counts, and what the pointer reads.
    await page.mouse.move(at(400, 0).x, at(400, 0).y);
    await page.locator(".sb-readout").waitFor({ timeout: QUIET });
    assert.match(await page.locator(".status-bar").innerText(), /Ready[\s\S]*Sampling rate: 250 MS\/s[\s\S]*Captured: 2\s000\s000 Sa/);
    assert.match(await page.locator(".sb-readout").innerText(), /t=0\.\d/);

    // A marker from the context menu, placed by a click, listed, then carried by two clicks.
    await page.mouse.click(at(300, 1).x, at(300, 1).y, { button: "right" });
    await page.locator(".wf-context .wf-menu-item", { hasText: "Add marker" }).click();
    await page.mouse.move(at(300, 1).x, at(300, 1).y, { steps: 3 });
    await shot(page, "view-marker-placing.png");
    await page.mouse.click(at(300, 1).x, at(300, 1).y, { modifiers: ["Control"] });
    await openView(page, "markers");
    const m1 = page.locator(".markersview .prow", { hasText: "M1" });
    await m1.waitFor({ timeout: QUIET });
    const before = await m1.innerText();
    await page.mouse.click(at(300, 1).x, at(300, 1).y, { modifiers: ["Control"] });
    await page.mouse.move(at(650, 1).x, at(650, 1).y, { steps: 8 });
    await shot(page, "view-marker-carried.png");
    await page.mouse.click(at(650, 1).x, at(650, 1).y, { modifiers: ["Control"] });
    await page.waitForFunction((b) => document.querySelector(".markersview .prow")?.innerText !== b, before, { timeout: QUIET });
    await shot(page, "view-markers-moved.png");

    // A standard measure from the Annotations card: two clicks on the second channel.
    await page.locator(".dock-card-head", { hasText: "Annotations" }).click();
    await page.locator(".dock-entry", { hasText: "Add standard measure" }).click();
    await page.mouse.click(at(200, 1).x, at(200, 1).y, { modifiers: ["Control"] });
    // While the second point is wanted, a dashed preview follows the pointer.
    await page.mouse.move(at(800, 1).x, at(800, 1).y, { steps: 6 });
    await shot(page, "view-measure-pending.png");
    await page.mouse.click(at(1000, 1).x, at(1000, 1).y, { modifiers: ["Control"] });
    await openView(page, "measures");
    await page.locator(".measuresview .prow .mv-item").first().waitFor({ timeout: QUIET });
    assert.match(await page.locator(".measuresview .prow").first().innerText(), /M2[\s\S]*M3[\s\S]*CH\d/);
    const items = await page.locator(".measuresview .prow .mv-item").count();
    // The kinds dialog changes what is measured.
    await page.locator(".measuresview .prow").first().click({ button: "right" });
    await page.locator(".ctx-item", { hasText: "Customize measure" }).click();
    await page.locator(".measure-kinds-dialog label", { hasText: "Rising edges count" }).click();
    await page.locator(".measure-kinds-dialog label", { hasText: "Falling edges count" }).click();
    await page.locator(".measure-kinds-dialog .ok-btn", { hasText: "Apply" }).click();
    await page.waitForFunction((n) => document.querySelectorAll(".measuresview .prow .mv-item").length === n + 3, items, { timeout: QUIET });
    await shot(page, "view-measures.png");

    // The overlay editor: a zig-zag on the third channel draws a pulse train; applying rewrites it.
    await page.locator(".dock-card-head", { hasText: "Signal Overlay" }).click();
    await page.locator(".dock-entry", { hasText: "Draw overlay" }).click();
    // The measure's lanes made the second row taller: the third one is found again.
    const third = await page.locator(".wf-header").nth(2).boundingBox();
    const hi = third.y + third.height * 0.25;
    const lo = third.y + third.height * 0.7;
    await page.mouse.move(plot.x + 300, hi);
    await page.mouse.down();
    await page.mouse.move(plot.x + 380, hi, { steps: 4 });
    await page.mouse.move(plot.x + 390, lo, { steps: 2 });
    await page.mouse.move(plot.x + 470, lo, { steps: 4 });
    await page.mouse.move(plot.x + 480, hi, { steps: 2 });
    await page.mouse.move(plot.x + 560, hi, { steps: 4 });
    await shot(page, "overlay-stroke.png");
    await page.mouse.up();
    const apply = page.locator(".dock-entry", { hasText: "Apply overlay" });
    await page.waitForFunction(() => {
      const b = [...document.querySelectorAll(".dock-entry")].find((e) => e.textContent.includes("Undo"));
      return b && !b.disabled;
    }, null, { timeout: QUIET });
    await page.waitForTimeout(300);
    await shot(page, "overlay-drawing.png");
    await apply.click();
    await page.locator(".modal-backdrop .ok-btn", { hasText: "Apply" }).click();
    await page.locator(".wf-edited").first().waitFor({ timeout: QUIET });
    assert.deepEqual(errors, []);
    await closeWorkspace(page, port);
  });
});

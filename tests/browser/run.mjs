// The page in headless Chromium against a real quarvel-server.
// Usage: node tests/browser/run.mjs path/to/quarvel-server [1/2 | 2/2]
// Without a part it runs every suite. The tests mostly wait on the page and the server, so
// scripts/test runs the two parts in processes side by side; each suite starts its own
// server and Chromium.
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { QUIET, SUITE_BACKSTOP, TEST_BACKSTOP, QuarvelServer, artifacts, closeServerWorkspaces, freePort, launch, openDemo, openPage, servePage, socketUrl, startCapture, untilServerWorkspaces } from "./harness.mjs";

// The parts take about the same time; "page" is this file's own suite.
const PARTS = [
  ["./update.mjs", "./frame.mjs", "./scripts.mjs", "./settings.mjs", "./catalogue.mjs", "page"],
  ["./views.mjs", "./capture.mjs", "./capture-dialogs.mjs", "./server-link.mjs", "./recovery.mjs"],
];
const part = process.argv[3];
if (part !== undefined && !/^[12]\/2$/.test(part)) throw new Error(`unknown part ${part}: 1/2 or 2/2`);
const suites = part === undefined ? PARTS.flat() : PARTS[Number(part[0]) - 1];
for (const s of suites) if (s !== "page") await import(s);

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = TEST_BACKSTOP;

/**
 * The view once it stopped moving (animations last 150 ms; a loaded machine
 * may take longer). With `from`, it first waits for the view to leave that state.
 */
async function settledView(page, from = null) {
  if (from)
    await page.waitForFunction((f) => window.__waveView.first !== f.first || window.__waveView.spp !== f.spp, from, { timeout: QUIET });
  let last = null;
  let still = 0;
  for (let i = 0; i < 100; i++) {
    const v = await page.evaluate(() => ({ ...window.__waveView }));
    still = last && v.first === last.first && v.spp === last.spp ? still + 1 : 0;
    if (still >= 2) return v;
    last = v;
    await page.waitForTimeout(150);
  }
  throw new Error("the view never settled");
}

/** A desktop bridge of the injected shape; `answers` gives command results by name. */
function fakeHost(answers) {
  window.__hostCalls = [];
  const listeners = [];
  const invoke = async (cmd, args) => {
    window.__hostCalls.push([cmd, args ?? null]);
    if (cmd === "plugin:event|emit") for (const l of listeners.filter((l) => l.event === args.event)) l.cb({ event: args.event, payload: args.payload, id: l.id });
    return answers[cmd] ?? null;
  };
  const listen = async (event, cb) => {
    const l = { event, cb, id: listeners.length + 1 };
    listeners.push(l);
    return () => listeners.splice(listeners.indexOf(l), 1);
  };
  window.__hostFire = (event, payload) => listeners.filter((l) => l.event === event).forEach((l) => l.cb({ event, payload, id: l.id }));
  Object.defineProperty(window, "__QUARVEL__", {
    value: Object.freeze({
      invoke,
      listen,
      once: listen,
      emit: (event, payload) => invoke("plugin:event|emit", { event, payload: payload ?? null }),
      emitTo: (target, event, payload) => invoke("plugin:event|emit_to", { target, event, payload: payload ?? null }),
      label: "main",
    }),
  });
}

if (suites.includes("page")) describe("page in Chromium", SUITE_BACKSTOP, () => {
  let site;
  let context;
  let port;
  let server = null;

  before(async () => {
    site = await servePage();
    context = await launch();
    port = await freePort();
  });
  // The first test starts the server itself (it checks the page without one); a test run alone
  // by name gets it here.
  beforeEach(async (t) => {
    if (server || t.name.startsWith("starts with its title")) return;
    server = new QuarvelServer(binary, port, site.origin);
    await server.ready();
  });
  afterEach(async () => {
    if (server) await closeServerWorkspaces(context, site.origin, port);
  });
  after(async () => {
    await context?.close();
    await server?.stop();
    site?.close();
  });

  test("starts with its title and theme, shows the server down and clears it when the server answers", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    assert.equal(await page.title(), "Quarvel v6");
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(15, 17, 21)");
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).fontFamily.includes("DejaVu Sans")), true);
    const down = page.locator(".modal-backdrop.server-down");
    await down.waitFor({ state: "visible", timeout: QUIET });
    assert.match(await down.innerText(), /Server not connected/);
    assert.match(await down.innerText(), new RegExp(`not reachable at ws://127\\.0\\.0\\.1:${port}`));
    // Shortcuts are ignored while a dialog is up.
    server = new QuarvelServer(binary, port, site.origin);
    await server.ready();
    await down.waitFor({ state: "detached", timeout: QUIET });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a stored theme is applied before the first render, and a theme from another window is taken", STEP, async () => {
    const { page } = await openPage(context, site.origin, port, () => localStorage.setItem("quarvel.settings.theme", '"light"'));
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(236, 238, 242)");
    // Another window's theme change arrives on the window link and repaints without a reload.
    await page.evaluate(() =>
      new BroadcastChannel("quarvel-window-link").postMessage({ topic: "appearance", from: "other", payload: { theme: "paper" } }),
    );
    await page.waitForFunction(() => document.documentElement.dataset.theme === "paper", null, { timeout: QUIET });
    assert.equal(await page.evaluate(() => localStorage.getItem("quarvel.settings.theme")), '"paper"');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(240, 242, 245)");
    await page.evaluate(() => localStorage.removeItem("quarvel.settings.theme"));
    await page.close();
  });

  test("in the desktop program the page shows its window through the host", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, [(localPort) => {
      // The same shape as the desktop program's injected bridge.
      window.__hostCalls = [];
      const listeners = [];
      const invoke = async (cmd, args) => {
        window.__hostCalls.push([cmd, args ?? null]);
        if (cmd === "plugin:event|emit") for (const l of listeners.filter((l) => l.event === args.event)) l.cb({ event: args.event, payload: args.payload, id: l.id });
        return cmd === "server_state" ? { owned: true, target: "", localPort, blocked: "" } : null;
      };
      const listen = async (event, cb) => {
        const l = { event, cb, id: listeners.length + 1 };
        listeners.push(l);
        return () => listeners.splice(listeners.indexOf(l), 1);
      };
      const once = (event, cb) => listen(event, cb);
      const emit = (event, payload) => invoke("plugin:event|emit", { event, payload: payload ?? null });
      const emitTo = (target, event, payload) => invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
      Object.defineProperty(window, "__QUARVEL__", {
        value: Object.freeze({ invoke, listen, once, emit, emitTo, label: "main", _dispatch: () => {} }),
        writable: false, configurable: false, enumerable: false,
      });
    }, port]);
    await page.waitForFunction(() => window.__hostCalls.some((c) => c[0] === "plugin:window|show"), null, { timeout: QUIET });
    await page.waitForTimeout(300);
    const shows = await page.evaluate(() => window.__hostCalls.filter((c) => c[0] === "plugin:window|show").length);
    assert.equal(shows, 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("with the port taken, the server-down dialog offers a free port and applies it", STEP, async () => {
    const deadPort = await freePort();
    const { page, errors } = await openPage(context, site.origin, deadPort, () => {
      const invoke = async (cmd, args) => {
        if (cmd === "server_state") return { owned: false, blocked: "port_taken" };
        if (cmd === "free_port") return 5123;
        if (cmd === "set_server_target") localStorage.setItem("test.setServerTarget", JSON.stringify(args));
        return null;
      };
      const listen = async () => () => {};
      Object.defineProperty(window, "__QUARVEL__", {
        value: Object.freeze({ invoke, listen, once: listen, emit: async () => null, emitTo: async () => null, label: "main" }),
      });
    });
    const down = page.locator(".modal-backdrop.server-down");
    await down.waitFor({ state: "visible", timeout: QUIET });
    await page.getByText(`Port ${deadPort} is already taken by another application on this computer`).waitFor({ timeout: QUIET });
    await down.getByRole("button", { name: "Change the port" }).click();
    const dialog = page.getByRole("dialog", { name: "Settings" });
    assert.equal(await dialog.getByRole("spinbutton").inputValue(), "5123");
    assert.match(await dialog.innerText(), new RegExp(`Port ${deadPort} is taken by another program`));
    await dialog.getByRole("button", { name: "Apply the new port…" }).click();
    await page.waitForFunction(() => localStorage.getItem("test.setServerTarget") !== null, null, { timeout: QUIET });
    assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("test.setServerTarget"))), { addr: "", localPort: 5123 });
    assert.equal(await page.evaluate(() => localStorage.getItem("quarvel.settings.localServerPort")), "5123");
    await page.evaluate(() => {
      localStorage.removeItem("test.setServerTarget");
      localStorage.removeItem("quarvel.settings.localServerPort");
    });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("rows taller than the plot scroll, headers and traces together", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "ospreyl");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    assert.equal(await page.locator(".wf-header").count(), 54);
    assert.equal(await page.locator(".wf-header .wf-short").nth(53).innerText(), "CH F9");
    await startCapture(page, "50k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    const box = await page.locator(".wf-plot").boundingBox();
    // Pin the sixth row from its menu: it moves to the top and stays there.
    await page.locator(".wf-header").nth(5).click({ position: { x: 5, y: 30 } });
    await page.locator(".wf-header").nth(5).click({ button: "right", position: { x: 5, y: 30 } });
    await page.locator(".wf-context .wf-menu-item", { hasText: "Pin selection" }).click();
    await page.waitForFunction(() => window.__waveView.rows[0] === "c5", null, { timeout: QUIET });
    await page.mouse.move(box.x + 300, box.y + 300);
    await page.keyboard.down("Shift");
    await page.mouse.wheel(0, 700);
    await page.keyboard.up("Shift");
    await page.waitForFunction(() => window.__waveView.scrollTop === 700, null, { timeout: QUIET });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(artifacts(), "pinned-scrolled.png") });
    const wv = await page.evaluate(() => window.__waveView);
    const pinnedBox = await page.locator(".wf-header.pinned").boundingBox();
    assert.ok(Math.abs(pinnedBox.y - (box.y + wv.rowTop)) <= 1, `${pinnedBox.y}`);
    const i = Math.ceil(700 / wv.unit) + 1;
    const header = await page.locator(".wf-header").nth(i).boundingBox();
    const expected = box.y + wv.rowTop + i * wv.unit - 700;
    assert.ok(Math.abs(header.y - expected) <= 1, `${header.y} vs ${expected}`);
    assert.ok(await page.locator(".wf-vscroll").isVisible());
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("dragging a row header carries the selected rows together and reorders them", STEP, async () => {
    // The UI states the page sends, newest last.
    const spyUiState = () => {
      window.__uiStates = [];
      const send = WebSocket.prototype.send;
      WebSocket.prototype.send = function (data) {
        if (typeof data === "string" && data.includes('"set_ui_state"')) window.__uiStates.push(JSON.parse(JSON.parse(data).state));
        return send.call(this, data);
      };
    };
    const { page, errors } = await openPage(context, site.origin, port, spyUiState);
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "50k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    const headers = page.locator(".wf-header");
    const initial = await page.evaluate(() => window.__waveView.rows);
    assert.deepEqual(initial.slice(0, 6), ["c0", "c1", "c2", "c3", "c4", "c5"]);
    const labels = await page.locator(".wf-header .wf-short").allInnerTexts();
    // A press that moves 3 pixels is a click: it selects the row and moves nothing.
    const at = async (i) => {
      const b = await headers.nth(i).boundingBox();
      return { x: b.x + 5, y: b.y + b.height / 2, h: b.height };
    };
    let p = await at(0);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x, p.y + 3, { steps: 3 });
    await page.mouse.up();
    assert.deepEqual(await page.evaluate(() => window.__waveView.rows), initial);
    assert.equal(await page.locator(".wf-header.selected").count(), 1);
    // With c0 and c2 selected, dragging c2 gathers c0 to it and carries both two rows down.
    await headers.nth(2).click({ modifiers: ["Control"], position: { x: 5, y: 10 } });
    assert.equal(await page.locator(".wf-header.selected").count(), 2);
    p = await at(2);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x, p.y + 1.3 * p.h, { steps: 8 });
    await page.waitForFunction(() => document.querySelectorAll(".wf-header.dragging").length === 2, null, { timeout: QUIET });
    await page.screenshot({ path: path.join(artifacts(), "row-drag-carried.png") });
    await page.mouse.move(p.x, p.y + 2 * p.h, { steps: 4 });
    await page.mouse.up();
    const want = ["c1", "c3", "c4", "c0", "c2", "c5", "c6", "c7", "c8"];
    await page.waitForFunction((w) => window.__waveView.rows.join() === w.join(), want, { timeout: QUIET });
    // The drag is not a click: both rows stay selected; the new order goes to the server.
    assert.equal(await page.locator(".wf-header.selected").count(), 2);
    await page.waitForFunction((w) => window.__uiStates.at(-1)?.rowOrder.join() === w.join(), want, { timeout: QUIET });
    // The rows land: no header is carried any more, and the headers stand in the new order.
    await page.locator(".wf-header.lifting").first().waitFor({ state: "detached", timeout: QUIET });
    const landed = await page.evaluate(() => [...document.querySelectorAll(".wf-header")].map((h) => [h.querySelector(".wf-short").textContent, h.getBoundingClientRect().top]));
    assert.deepEqual(landed.map((l) => l[0]), want.map((k) => labels[Number(k.slice(1))]));
    landed.forEach(([, top], i) => assert.ok(Math.abs(top - (landed[0][1] + i * (landed[1][1] - landed[0][1]))) < 1, JSON.stringify(landed)));
    await page.screenshot({ path: path.join(artifacts(), "row-drag-done.png") });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a demo workspace opens, captures to done and draws its waveform", STEP, async () => {
    // The headers take the channel names the server's hello gives.
    const keepHello = () => {
      const Real = window.WebSocket;
      window.WebSocket = class extends Real {
        constructor(...a) {
          super(...a);
          this.addEventListener("message", (e) => {
            if (typeof e.data === "string" && e.data.includes('"type":"hello"')) window.__helloChannels = JSON.parse(e.data).channels;
          });
        }
      };
    };
    const { page, errors } = await openPage(context, site.origin, port, keepHello);
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    const headers = await page.locator(".wf-header .wf-long").allInnerTexts();
    const announced = await page.evaluate(() => window.__helloChannels?.map((c) => c.name));
    assert.deepEqual(headers, announced?.length ? announced : Array.from({ length: 9 }, (_, i) => `Channel ${i + 1}`));
    await startCapture(page, "200k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    // The exact level is drawn once its tiles are in.
    await page.waitForFunction(() => window.__waveView && !window.__waveView.approx && window.__tileStats.apply.length > 0, null, {
      timeout: QUIET,
    });
    await page.waitForTimeout(500);
    const dir = artifacts();
    await page.screenshot({ path: path.join(dir, "waveform.png") });
    const wv = await page.evaluate(() => window.__waveView);
    assert.equal(wv.rows.length, 9);
    assert.ok(wv.first <= 0 && wv.first + wv.width * wv.spp >= 200000 * 0.99, JSON.stringify(wv));

    // WebGL output against a tile of the same view fetched on a second connection.
    const check = await page.evaluate(async ({ url, quiet }) => {
      const wv = window.__waveView;
      const ws = new WebSocket(url);
      ws.binaryType = "arraybuffer";
      const frames = [];
      const jsons = [];
      ws.onmessage = (e) => (typeof e.data === "string" ? jsons.push(JSON.parse(e.data)) : frames.push(e.data));
      await new Promise((r) => (ws.onopen = r));
      const until = async (pred) => {
        for (const end = Date.now() + quiet; Date.now() < end; ) {
          const hit = pred();
          if (hit) return hit;
          await new Promise((r) => setTimeout(r, 25));
        }
        throw new Error("no answer");
      };
      ws.send(JSON.stringify({ type: "workspace_list", id: 1 }));
      const list = await until(() => jsons.find((m) => m.type === "workspaces"));
      const wid = list.workspaces[list.workspaces.length - 1].workspace_id;
      ws.send(JSON.stringify({ type: "open_workspace", attach: wid }));
      await until(() => jsons.find((m) => m.type === "hello"));
      const channels = wv.rows.map((k) => Number(k.slice(1)));
      ws.send(JSON.stringify({ type: "tile", id: 77, first: wv.first, spp: wv.spp, width: wv.width, channels }));
      const frame = new Uint8Array(await until(() => frames[0]));
      ws.close();
      const canvas = document.querySelector(".wf-traces");
      const gl = canvas.getContext("webgl2");
      // The drawing buffer is not kept after a frame: draw, then read in the same task.
      window.__waveRedraw();
      const W = gl.drawingBufferWidth;
      const H = gl.drawingBufferHeight;
      const px = new Uint8Array(W * H * 4);
      gl.readPixels(0, 0, W, H, gl.RGBA, gl.UNSIGNED_BYTE, px);
      const at = (x, y) => Array.from(px.subarray(((H - 1 - y) * W + x) * 4, ((H - 1 - y) * W + x) * 4 + 3));
      const cell = (r, x) => frame.subarray(8 + (r * wv.width + x) * 4, 8 + (r * wv.width + x) * 4 + 4);
      const close = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 40);
      const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
      let checked = 0;
      let good = 0;
      const bad = [];
      for (let r = 0; r < channels.length; r++) {
        const top = r * wv.unit - wv.scrollTop;
        const pad = wv.unit * 0.07 + 1;
        const hi = Math.floor(top + pad);
        const lo = Math.floor(top + wv.unit - pad);
        if (lo >= H || hi < 0) continue;
        for (let x = 2; x < Math.min(wv.width, W) - 2; x++) {
          const cs = [cell(r, x - 2), cell(r, x - 1), cell(r, x), cell(r, x + 1), cell(r, x + 2)];
          if (!cs.every((c) => (c[0] & 1) === 1 && c[1] === 0)) continue;
          const level = (cs[2][0] >> 2) & 1;
          if (!cs.every((c) => ((c[0] >> 2) & 1) === level)) continue;
          checked++;
          const on = at(x, level ? hi : lo);
          const off = at(x, level ? lo : hi);
          const ok = close(on, hex(wv.colors[r])) && !close(off, hex(wv.colors[r]));
          if (ok) good++;
          else if (bad.length < 5) bad.push({ r, x, level, on, off });
        }
      }
      return { checked, good, bad, W, H };
    }, { url: socketUrl(port), quiet: QUIET });
    assert.ok(check.checked >= 50, JSON.stringify(check));
    assert.ok(check.good >= check.checked * 0.98, JSON.stringify(check));

    // Ctrl+wheel zooms at the pointer; a drag pans.
    const plot = page.locator(".wf-plot");
    const box = await plot.boundingBox();
    // Zoom where the demo signals are busy, near the start of the capture.
    await page.mouse.move(box.x + 60, box.y + box.height / 2);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -400);
    await page.keyboard.up("Control");
    const zoomed = await settledView(page, wv);
    assert.ok(zoomed.spp < wv.spp * 0.6, `${zoomed.spp} vs ${wv.spp}`);
    await page.mouse.move(box.x + 400, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 200, box.y + box.height / 2, { steps: 5 });
    await page.mouse.up();
    const panned = await settledView(page, zoomed);
    assert.ok(panned.first > zoomed.first + 100 * zoomed.spp, `${panned.first} vs ${zoomed.first}`);
    await page.waitForFunction(() => !window.__waveView.approx, null, { timeout: QUIET });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(dir, "waveform-zoomed.png") });

    // The capture info panel names what the acquisition was recorded with.
    await page.getByTitle("Capture info: what this acquisition was recorded with").click();
    const info = await page.locator(".capture-info").innerText();
    for (const part of ["Egret (demo)", "250 MS/s", "4 ns", "200 kSa samples", "800 µs"]) assert.ok(info.includes(part), info);
    await page.locator(".capture-info").getByTitle("Close").click();
    assert.equal(await page.locator(".capture-info").count(), 0);

    // Rows: hide one from its chip, show it again from the menu, rename another.
    const longs = page.locator(".wf-header .wf-long");
    const heightOf = (i) => page.locator(".wf-header").nth(i).evaluate((h) => h.getBoundingClientRect().height);
    const tall = await heightOf(0);
    const chip = await page.locator(".wf-header").nth(1).locator(".wf-chip").boundingBox();
    await page.mouse.click(chip.x + chip.width / 2, chip.y + chip.height / 2);
    assert.equal(await longs.count(), 8);
    // The others keep their heights until the pointer moves on, then share the row's place.
    assert.equal(await heightOf(0), tall);
    await page.mouse.move(chip.x + chip.width / 2 + 10, chip.y + chip.height / 2);
    await page.waitForFunction((t) => document.querySelector(".wf-header").getBoundingClientRect().height > t + 1, tall, { timeout: QUIET });
    await page.getByTitle("Hidden channels").click();
    await page.locator(".wf-menu-item", { hasText: "Show all" }).click();
    assert.equal(await longs.count(), 9);
    await longs.nth(2).click();
    await page.locator(".wf-rename").fill("SDA");
    await page.keyboard.press("Enter");
    assert.equal(await longs.nth(2).innerText(), "SDA");

    // Keyboard: select the first row, then walk to its next transition past the right edge.
    await page.mouse.click(box.x + 300, box.y + 10); // the ruler: focus on the page, no pan
    const unzoomed = await settledView(page);
    await page.keyboard.press("Control+=");
    const keyZoomed = await settledView(page, unzoomed);
    await page.mouse.move(box.x + 40, box.y + box.height / 2);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -1500);
    await page.keyboard.up("Control");
    await settledView(page, keyZoomed);
    await page.keyboard.press("Shift+ArrowDown");
    assert.equal(await page.locator(".wf-header.selected").count(), 1);
    const beforeEdge = await settledView(page);
    await page.keyboard.press("Shift+ArrowRight");
    await page.waitForFunction((f) => window.__waveView.first > f, beforeEdge.first, { timeout: QUIET });

    // Zoom on a selection: two clicks give the range.
    const sel0 = await settledView(page);
    await page.getByTitle("Zoom on a selection (2 clicks, Esc to cancel)").click();
    await page.mouse.click(box.x + 200, box.y + box.height / 2);
    await page.mouse.click(box.x + 400, box.y + box.height / 2);
    const sel1 = await settledView(page, sel0);
    const want = (200 * sel0.spp) / sel1.width;
    assert.ok(Math.abs(sel1.spp - want) / want < 0.02, JSON.stringify([sel0.first, sel0.spp, sel1.first, sel1.spp, want, sel1.width]));
    assert.ok(Math.abs(sel1.first - (sel0.first + 200 * sel0.spp)) <= sel0.spp * 2, `${sel1.first}`);
    assert.deepEqual(errors, []);
    await page.close();
  });
  test("markers and measures of the annotations message are drawn over the waveform, two overlapping measures in lanes below their row's band", STEP, async () => {
    // The server does not place markers yet: the page gets an `annotations` message as a server would send it.
    const inject = () => {
      const Real = window.WebSocket;
      window.WebSocket = class extends Real {
        constructor(...a) {
          super(...a);
          this.addEventListener("message", (e) => {
            if (typeof e.data !== "string" || this.sentAnnotations || !e.data.includes('"type":"state"')) return;
            if (JSON.parse(e.data).state !== "done") return;
            this.sentAnnotations = true;
            const m = {
              type: "annotations",
              markers: [
                { id: 1, label: "M1", sample: 4000, trigger: false },
                { id: 2, label: "M2", sample: 9000, trigger: false },
                { id: 3, label: "M3", sample: 6000, trigger: false },
                { id: 4, label: "M4", sample: 12000, trigger: false },
              ],
              measures: [
                { id: 1, kind: "timing", channel: 1, generator: false, marker_a: 1, marker_b: 2, kinds: [], time_precision: 4, freq_precision: 4, computing: false,
                  results: [{ kind: "time_total", value: 5e-6 }, { kind: "rising_edges", value: 7 }, { kind: "falling_edges", value: 6 }] },
                { id: 2, kind: "timing", channel: 1, generator: false, marker_a: 3, marker_b: 4, kinds: [], time_precision: 4, freq_precision: 4, computing: false,
                  results: [{ kind: "time_total", value: 6e-6 }] },
              ],
            };
            setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data: JSON.stringify(m) })), 100);
          });
        }
      };
    };
    const { page, errors } = await openPage(context, site.origin, port, inject);
    await openDemo(page, "ospreys");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "50k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    await settledView(page);
    // The view as drawn now: the lanes, laid out once the message is in, may change its width.
    const probe = () =>
      page.evaluate(() => {
        const wv = { ...window.__waveView };
        const c = document.querySelector(".wf-overlay");
        const ctx = c.getContext("2d");
        const marker = getComputedStyle(document.documentElement).getPropertyValue("--marker").trim();
        const rgb = [1, 3, 5].map((i) => parseInt(marker.slice(i, i + 2), 16));
        const x = Math.round((9000 - wv.first) / wv.spp);
        const line = Array.from(ctx.getImageData(x, 300, 1, 1).data);
        // The second row's headers: its signal band is the unit, its lanes below it.
        const hs = [...document.querySelectorAll(".wf-header")].slice(0, 3).map((h) => h.getBoundingClientRect().height);
        const dpr = window.devicePixelRatio || 1;
        const at = (sample, y) => Array.from(ctx.getImageData(Math.round(((sample - wv.first) / wv.spp + 3) * dpr), Math.round(y * dpr), 1, 1).data);
        // The unit as laid out now: the lanes take their share of the plot.
        const bandEnd = wv.rowTop + 2 * window.__waveView.unit;
        // The first measure (two lines, 34 tall) in the lane at 3, the second (one line) under it at 3 + 34 + 3.
        return { rgb, line, hs, first: at(4000, bandEnd + 3 + 3), second: at(9000, bandEnd + 40 + 3), bandEnd };
      });
    // Drawn on the next frames; a loaded machine may take long over them, within the test's own limit.
    let got = await probe();
    for (const end = Date.now() + 45000; Date.now() < end && (got.line[3] < 200 || got.second[3] === 0); ) {
      await page.waitForTimeout(100);
      got = await probe();
    }
    assert.ok(got.line[3] >= 200 && got.rgb.every((v, i) => Math.abs(v - got.line[i]) <= 30), JSON.stringify(got));
    // Lanes 3 + 34 + 3 + 21 and 3 below the band: the row is 64 pixels taller than its neighbours.
    assert.ok(Math.abs(got.hs[1] - got.hs[0] - 64) < 1 && Math.abs(got.hs[2] - got.hs[0]) < 1, JSON.stringify(got));
    for (const box of [got.first, got.second]) assert.ok(box[3] > 0 && got.rgb.every((v, i) => Math.abs(v - box[i]) <= 40), JSON.stringify(got));
    await page.screenshot({ path: path.join(artifacts(), "annotations.png") });
    assert.deepEqual(errors, []);
    await page.close();
  });
  test("a decoder's curve becomes a track with its scale and its curve", STEP, async () => {
    // No decoder runs on the server yet: the page gets a decoder, its curve and curve tiles as a server would send them.
    const inject = () => {
      const Real = window.WebSocket;
      window.WebSocket = class extends Real {
        send(text) {
          const m = typeof text === "string" ? JSON.parse(text) : null;
          const answer = (data) => setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data })), 5);
          if (m?.type === "vacs") {
            answer(JSON.stringify({ type: "vacs", id: m.id, instance_id: 1, vacs: [{ vac_id: 0, unit: "V", color: "#00d800", label: "Vbus", size: 2, min: 0, max: 5, first_sample: 0, last_sample: null }] }));
            return;
          }
          if (m?.type === "vac_tile") {
            const f = new Float32Array(m.width * 4 + 4);
            for (let i = 0; i < m.width; i++) {
              const v = 2.5 + 2 * Math.sin((m.first + (i + 0.5) * m.spp) / 3000);
              f.set([v, v, v - 0.05, v + 0.05], i * 4);
            }
            f.set([NaN, NaN, NaN, NaN], m.width * 4);
            const b = new Uint8Array(8 + f.byteLength);
            const dv = new DataView(b.buffer);
            dv.setUint32(0, 0x51564c36, true);
            dv.setUint32(4, m.id, true);
            b.set(new Uint8Array(f.buffer), 8);
            answer(b.buffer);
            return;
          }
          if (m?.type === "items" && m.instance_id === 1) return;
          super.send(text);
        }
        constructor(...a) {
          super(...a);
          this.binaryType = "arraybuffer";
          this.addEventListener("message", (e) => {
            if (typeof e.data !== "string" || this.sentDecoder || !e.data.includes('"type":"state"')) return;
            if (JSON.parse(e.data).state !== "done") return;
            this.sentDecoder = true;
            const m = { type: "decoders", decoders: [{ instance_id: 1, file_name: "meter.js", name: "Meter" }] };
            setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data: JSON.stringify(m) })), 50);
          });
        }
      };
    };
    const { page, errors } = await openPage(context, site.origin, port, inject);
    await openDemo(page, "ospreys");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "50k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    const header = page.locator(".wf-header", { hasText: "Vbus" });
    await header.waitFor({ timeout: QUIET });
    assert.equal(await header.locator(".wf-short").innerText(), "A0");
    const wv = await settledView(page);
    // A track of size 2 is twice a channel's height, and it is the last row.
    const box = await header.boundingBox();
    assert.ok(Math.abs(box.height - 2 * wv.unit) < 1, JSON.stringify([box.height, wv.unit]));
    assert.equal(wv.rows.at(-1), "v1:0");
    await page.locator(".wf-rows").evaluate((el) => el.dispatchEvent(new WheelEvent("wheel", { deltaY: 10000, bubbles: true })));
    await page.waitForFunction((t) => window.__waveView.scrollTop > t, wv.scrollTop, { timeout: QUIET });
    const hb = await header.boundingBox();
    const plot = await page.locator(".wf-overlay").boundingBox();
    const green = async () =>
      page.evaluate(({ top, h }) => {
        const c = document.querySelector(".wf-overlay");
        const px = c.getContext("2d").getImageData(0, Math.round(top), c.width, Math.round(h)).data;
        let n = 0;
        for (let i = 0; i < px.length; i += 4) if (px[i + 3] > 100 && px[i + 1] > 150 && px[i] < 80 && px[i + 2] < 80) n++;
        return n;
      }, { top: hb.y - plot.y, h: hb.height });
    let n = await green();
    for (const end = Date.now() + QUIET; Date.now() < end && n < 200; ) {
      await page.waitForTimeout(100);
      n = await green();
    }
    assert.ok(n >= 200, `curve pixels: ${n}`);
    await page.screenshot({ path: path.join(artifacts(), "curve-track.png") });

    // The slider shows once zoomed; the grip resizes the track; the colour dialog recolours it.
    assert.equal(await header.locator(".vac-scroll").count(), 0);
    await header.getByTitle("Vertical zoom in").click();
    const slider = header.locator(".vac-scroll");
    await slider.waitFor({ timeout: QUIET });
    const sb = await slider.boundingBox();
    await page.mouse.move(sb.x + 3, sb.y + sb.height * 0.5);
    await page.mouse.down();
    await page.mouse.move(sb.x + 3, sb.y + 2, { steps: 3 });
    await page.mouse.up();
    const thumb = await header.locator(".vac-thumb").boundingBox();
    assert.ok(thumb.y - sb.y < 1 && Math.abs(thumb.height - sb.height / 2) < 1, JSON.stringify([thumb, sb]));
    const grip = await header.locator(".vac-grip").boundingBox();
    await page.mouse.move(grip.x + 20, grip.y + 2);
    await page.mouse.down();
    await page.mouse.move(grip.x + 20, grip.y + 2 + wv.unit * 1.1, { steps: 4 });
    await page.mouse.up();
    // The row takes its new height on a later frame.
    await header.evaluate((el, unit) => new Promise((done) => {
      const check = () => (Math.abs(el.getBoundingClientRect().height - 3 * unit) < 1.5 ? done() : requestAnimationFrame(check));
      check();
    }), wv.unit).catch(() => {});
    const grown = await header.boundingBox();
    assert.ok(Math.abs(grown.height - 3 * wv.unit) < 1.5, JSON.stringify([grown.height, wv.unit]));
    await header.click({ button: "right", position: { x: 60, y: 10 } });
    await page.getByRole("button", { name: "Change signal color…" }).click();
    const dialog = page.getByRole("dialog", { name: "Signal color: A0 · Vbus" });
    await dialog.waitFor({ timeout: QUIET });
    assert.equal(await dialog.locator(".color-hex").innerText(), "#00D800");
    assert.equal(await dialog.getByRole("button", { name: "Script color" }).isDisabled(), true);
    await dialog.getByTitle("#EF0000").click();
    assert.equal(await dialog.locator(".color-hex").innerText(), "#EF0000");
    await dialog.getByRole("button", { name: "Apply" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await header.locator(".wf-chip").evaluate((el) => getComputedStyle(el).backgroundColor), "rgb(239, 0, 0)");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("headers show each row's electrical info, an edge arrow walks a row to its next transition, and the view saves as an image", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "ospreys");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    // The device's default threshold (its preset for 3.3 V logic) with the default pull-down.
    const elec = page.locator(".wf-header").first().locator(".wf-elec");
    await elec.waitFor({ timeout: QUIET });
    assert.equal(await elec.textContent(), "Th 1.65 VPdn");
    assert.equal(await elec.getAttribute("title"), "Detection threshold 1.65 V, pull-down");
    await startCapture(page, "50k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    const fitted = await settledView(page);
    const headers = await page.locator(".wf-headers").boundingBox();
    await page.screenshot({ path: path.join(artifacts(), "header-electrical.png"), clip: { x: 0, y: headers.y, width: headers.x + headers.width + 200, height: 300 } });

    // Zoomed in near the start, the first row has transitions beyond the right border.
    const box = await page.locator(".wf-plot").boundingBox();
    await page.mouse.move(box.x + 40, box.y + box.height / 2);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, -1500);
    await page.keyboard.up("Control");
    const zoomed = await settledView(page, fitted);
    const rowMid = box.y + zoomed.rowTop + zoomed.unit / 2;
    await page.mouse.move(box.x + box.width - 30, rowMid);
    const arrow = page.getByTitle("Go to the next transition");
    await arrow.waitFor({ timeout: QUIET });
    const ab = await arrow.boundingBox();
    await page.screenshot({ path: path.join(artifacts(), "edge-arrow.png"), clip: { x: box.x + box.width - 300, y: box.y, width: 300, height: 200 } });
    assert.ok(Math.abs(ab.y + ab.height / 2 - rowMid) <= 1, JSON.stringify([ab, rowMid]));
    await arrow.click();
    const stepped = await settledView(page, zoomed);
    // The transition it went to lies 2 pixels inside the right border, beyond where the border was.
    const at = stepped.first + (stepped.width - 2) * stepped.spp;
    assert.ok(at > zoomed.first + zoomed.width * zoomed.spp, JSON.stringify([zoomed, stepped]));
    assert.ok(Math.abs(at - Math.round(at)) < 1e-3, `${at}`);
    assert.equal(stepped.spp, zoomed.spp);
    // Over the middle of the plot the arrow goes away.
    await page.mouse.move(box.x + box.width / 2, rowMid);
    await arrow.waitFor({ state: "detached", timeout: QUIET });

    // In a plain browser the image is a download, the header column painted beside the plot.
    await page.mouse.click(box.x + box.width / 2, rowMid, { button: "right" });
    const [download] = await Promise.all([page.waitForEvent("download"), page.locator(".wf-context .wf-menu-item", { hasText: "Save image as…" }).click()]);
    assert.match(download.suggestedFilename(), /^quarvel-waveform-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.png$/);
    const file = path.join(artifacts(), "waveform-export.png");
    await download.saveAs(file);
    const png = fs.readFileSync(file);
    assert.equal(png.readUInt32BE(16), Math.round(headers.width) + Math.round(box.width));
    assert.equal(png.readUInt32BE(20), Math.round(box.height));
    // "Copy image" puts the same PNG on the clipboard.
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: site.origin });
    // The clipboard takes only a focused document's write; a refused copy says so in an alert.
    await page.bringToFront();
    const alerts = [];
    const logged = [];
    page.on("dialog", (d) => {
      alerts.push(d.message());
      void d.dismiss();
    });
    page.on("console", (m) => m.type() === "error" && logged.push(m.text()));
    await page.mouse.click(box.x + box.width / 2, rowMid, { button: "right" });
    await page.locator(".wf-context .wf-menu-item", { hasText: "Copy image" }).click();
    const pasted = () =>
      page.evaluate(async () => {
        const items = await navigator.clipboard.read().catch(() => []);
        const item = items.find((i) => i.types.includes("image/png"));
        if (!item) return null;
        const bmp = await createImageBitmap(await item.getType("image/png"));
        return [bmp.width, bmp.height];
      });
    let copied = await pasted();
    for (const end = Date.now() + QUIET; Date.now() < end && !copied && !alerts.length; ) {
      await page.waitForTimeout(100);
      copied = await pasted();
    }
    assert.deepEqual(copied, [Math.round(headers.width) + Math.round(box.width), Math.round(box.height)], [...alerts, ...logged].join("; "));
    await context.clearPermissions();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("industrial inputs the server announces name their rows after the bus and show their termination", STEP, async () => {
    // The capture bar sends no electrical settings: the page gets them as the server would announce them.
    const inject = () => {
      const Real = window.WebSocket;
      window.WebSocket = class extends Real {
        constructor(...a) {
          super(...a);
          this.addEventListener("message", (e) => {
            if (typeof e.data !== "string" || this.sentConfig || !e.data.includes('"type":"hello"')) return;
            this.sentConfig = true;
            const hello = JSON.parse(e.data);
            const industrial = [true, false, true, true, false, false].map((enabled, i) => ({ enabled, termination: i === 0 ? "120ohm" : "hi-z" }));
            const m = {
              type: "capture_config",
              sample_rate: hello.sample_rate,
              requested_samples: hello.requested_samples,
              mode: "timing",
              state_clock_channel: null,
              state_edge: null,
              logic_levels: [1.8, 3.3, 5],
              channel_thresholds: [],
              industrial,
              pulls: [],
              probes: [],
              trigger: null,
              trigger_count: 0,
              edited_channels: [],
              operation: "capture",
              generator_samples: 0,
              generator_loop: false,
              channel_io: [],
              differential: [],
            };
            setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data: JSON.stringify(m) })), 50);
          });
        }
      };
    };
    const { page, errors } = await openPage(context, site.origin, port, inject);
    await openDemo(page, "egret-x");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    const header = (i) => page.locator(".wf-header").nth(i);
    await page.waitForFunction(() => document.querySelector(".wf-header .wf-short")?.textContent === "CAN bus", null, { timeout: QUIET });
    const rows = [];
    for (let i = 0; i < 9; i++) {
      const elec = header(i).locator(".wf-elec");
      rows.push([await header(i).locator(".wf-short").textContent(), (await elec.count()) ? [await elec.textContent(), await elec.getAttribute("title")] : null]);
    }
    assert.deepEqual(rows, [
      ["CAN bus", ["120 Ω", "CAN bus, 120 Ω termination"]],
      ["CH2", ["Th 1.8 V", "Logic level 1.8 V"]],
      ["RS485 2", ["Hi-Z", "RS485 2, high impedance"]],
      // An enabled input without a termination choice shows no info.
      ["RS232 Rx2", null],
      ["CH5", ["Th 3.3 V", "Logic level 3.3 V"]],
      ["CH6", ["Th 3.3 V", "Logic level 3.3 V"]],
      ["CH7", ["Th 5 V", "Logic level 5 V"]],
      ["CH8", ["Th 5 V", "Logic level 5 V"]],
      ["CH9", ["Th 5 V", "Logic level 5 V"]],
    ]);
    const headers = await page.locator(".wf-headers").boundingBox();
    await page.screenshot({ path: path.join(artifacts(), "header-industrial.png"), clip: { x: 0, y: headers.y, width: headers.width + 40, height: 360 } });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("in the desktop program the waveform image goes through the save dialog and file writing", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, [fakeHost, { server_state: { owned: false, blocked: "" }, "plugin:dialog|save": "/home/user/view.png" }]);
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    const box = await page.locator(".wf-plot").boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + 100, { button: "right" });
    await page.locator(".wf-context .wf-menu-item", { hasText: "Save image as…" }).click();
    await page.waitForFunction(() => window.__hostCalls.some((c) => c[0] === "plugin:fs|write_file"), null, { timeout: QUIET });
    const calls = await page.evaluate(() => window.__hostCalls.filter((c) => c[0].startsWith("plugin:dialog") || c[0].startsWith("plugin:fs")));
    assert.equal(calls.length, 2, JSON.stringify(calls.map((c) => c[0])));
    const [dialog, write] = calls;
    assert.equal(dialog[0], "plugin:dialog|save");
    assert.match(dialog[1].defaultPath, /^quarvel-waveform-.*Z\.png$/);
    assert.deepEqual(dialog[1].filters, [{ name: "PNG image", extensions: ["png"] }]);
    assert.equal(write[1].path, "/home/user/view.png");
    assert.deepEqual(write[1].data.slice(0, 8), [137, 80, 78, 71, 13, 10, 26, 10]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a workspace still running on the server is offered at start-up and reopened", STEP, async () => {
    const first = await openPage(context, site.origin, port);
    await openDemo(first.page, "egret");
    await first.page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await first.page.close();
    const { page, errors } = await openPage(context, site.origin, port);
    const dialog = page.getByRole("dialog", { name: "Restore workspaces" });
    await dialog.waitFor({ timeout: QUIET });
    assert.match(await dialog.innerText(), /One workspace is still running on the Quarvel server\. Reopening/);
    assert.match(await dialog.innerText(), /no data/);
    await dialog.getByRole("button", { name: "Open it" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    assert.deepEqual(await page.locator(".tab .tab-name").allInnerTexts(), ["Egret"]);
    // Closing a joined tab and leaving it running leaves the workspace on the server.
    await page.locator(".tab .tab-close").click();
    await page.getByRole("dialog", { name: "Close it on the server too?" }).getByRole("button", { name: "Leave it running" }).click();
    await untilServerWorkspaces(context, site.origin, port, "the workspace left running", (l) => l.length === 1 && l[0].clients === 0);
    const again = await openPage(context, site.origin, port);
    await again.page.getByRole("dialog", { name: "Restore workspaces" }).getByRole("button", { name: "Later" }).click();
    assert.equal(await again.page.getByRole("dialog").count(), 0);
    assert.deepEqual(errors, []);
    await again.page.close();
    await page.close();
  });

  test("the home page lists headless workspaces with their state, and Escape closes only that dialog", STEP, async () => {
    const first = await openPage(context, site.origin, port);
    await openDemo(first.page, "curlew-1");
    await first.page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await first.page.close();
    const { page, errors } = await openPage(context, site.origin, port);
    await page.getByRole("dialog", { name: "Restore workspaces" }).getByRole("button", { name: "Later" }).click();
    await page.getByRole("button", { name: "Open headless workspace…" }).click();
    const dialog = page.getByRole("dialog", { name: "Open headless workspace" });
    await dialog.waitFor({ timeout: QUIET });
    assert.match(await dialog.innerText(), /One workspace runs on the Quarvel server with no client attached/);
    const row = dialog.locator(".restore-item", { hasText: "Curlew-1 (demo)" });
    assert.match(await row.innerText(), /Ready/);
    // A demo device's dot: half in the state's colour.
    assert.equal(await row.locator(".chip-dot.demo").count(), 1);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.getByRole("dialog").count(), 0);
    await page.getByRole("button", { name: "Open headless workspace…" }).click();
    await dialog.getByRole("button", { name: "Open it" }).click();
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    assert.deepEqual(await page.locator(".tab .tab-name").allInnerTexts(), ["Curlew-1"]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a collapsed header column leaves compact labels in the plot, and strip handles resize the view", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, () => localStorage.setItem("quarvel.settings.miniview", "true"));
    await openDemo(page, "curlew-2");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "100k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    const wide = (await page.locator(".wf-headers").boundingBox()).width;
    assert.ok(wide >= 118, `natural width ${wide}`);
    await page.locator(".wf-resize").dblclick();
    await page.getByTitle("Show channel headers").waitFor();
    assert.equal((await page.locator(".wf-headers").boundingBox()).width, 0);
    const plotWidthTaken = () =>
      page.waitForFunction(() => window.__waveView.width === Math.floor(document.querySelector(".wf-plot").getBoundingClientRect().width), null, { timeout: QUIET });
    await plotWidthTaken();
    // Each row's chip holds its colour square at x 8..18, 6 pixels below the row top.
    const wv = await settledView(page);
    const squares = await page.evaluate((wv) => {
      const c = document.querySelector(".wf-overlay");
      const ctx = c.getContext("2d");
      return wv.rows.map((_, i) => Array.from(ctx.getImageData(13, Math.round(wv.rowTop + i * wv.unit + 11), 1, 1).data.slice(0, 3)));
    }, wv);
    const hex = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
    squares.forEach((px, i) => assert.ok(px.every((v, k) => Math.abs(v - hex(wv.colors[i])[k]) < 24), JSON.stringify([i, px, wv.colors[i]])));
    await page.getByTitle("Show channel headers").click();
    assert.equal((await page.locator(".wf-headers").boundingBox()).width, wide);
    // The plot has taken its narrower width again before the strip is used.
    await plotWidthTaken();
    // The miniview window spans the whole strip after the fit; its right handle dragged to the middle halves the view.
    const plot = await page.locator(".wf-overlay").boundingBox();
    const stripLeft = Math.max(0, 148 - wide);
    const right = plot.x + plot.width - 36;
    const y = plot.y + plot.height - 20;
    await page.mouse.move(right - 1, y);
    await page.mouse.down();
    await page.mouse.move((right + plot.x + stripLeft) / 2, y, { steps: 5 });
    await page.mouse.up();
    const after = await settledView(page, wv);
    assert.ok(Math.abs(after.spp / wv.spp - 0.5) < 0.05, JSON.stringify([wv, after]));
    assert.ok(Math.abs(after.first - wv.first) <= wv.spp * 2, JSON.stringify([wv, after]));
    await page.evaluate(() => localStorage.removeItem("quarvel.settings.miniview"));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an item another window selects glows under its row, and fades when deselected", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "curlew-3");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "100k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    const wv = await settledView(page);
    // The workspace id as the server lists it: the only workspace this test runs.
    const wsIds = await page.evaluate(async (url) => {
      const ws = new WebSocket(url);
      const got = new Promise((r) => (ws.onmessage = (e) => typeof e.data === "string" && JSON.parse(e.data).type === "workspaces" && r(JSON.parse(e.data))));
      await new Promise((r) => (ws.onopen = r));
      ws.send(JSON.stringify({ type: "workspace_list", id: 1 }));
      const m = await got;
      ws.close();
      return m.workspaces.map((w) => w.workspace_id);
    }, socketUrl(port));
    assert.equal(wsIds.length, 1);
    const post = (body) =>
      page.evaluate(
        ([body, wsId]) => {
          const c = new BroadcastChannel("quarvel-view-link");
          c.postMessage({ ...body, wsId, from: "other-window" });
          c.close();
        },
        [body, wsIds[0]],
      );
    const span = { start: Math.round(wv.first + 200 * wv.spp), end: Math.round(wv.first + 400 * wv.spp) };
    // The glow line lies 3 pixels below the item box, centred on row 2's band.
    const y = Math.round(wv.rowTop + wv.unit * 1.5 + Math.min(20, wv.unit - 12) / 2 + 3);
    const glowAt = (x) =>
      page.evaluate(([x, y]) => {
        const px = document.querySelector(".wf-overlay").getContext("2d").getImageData(x, y - 1, 1, 3).data;
        return Math.max(px[2], px[6], px[10]);
      }, [x, y]);
    assert.ok((await glowAt(300)) < 100, "no glow before a selection");
    await post({ select: { channel: 1, ...span } });
    await page.waitForFunction(([y]) => {
      const px = document.querySelector(".wf-overlay").getContext("2d").getImageData(300, y - 1, 1, 3).data;
      return Math.max(px[2], px[6], px[10]) > 200;
    }, [y], { timeout: QUIET });
    assert.ok((await glowAt(600)) < 100, "the glow ends with the item");
    await post({ select: null });
    await page.waitForFunction(([y]) => {
      const px = document.querySelector(".wf-overlay").getContext("2d").getImageData(300, y - 1, 1, 3).data;
      return Math.max(px[2], px[6], px[10]) < 100;
    }, [y], { timeout: QUIET });
    // Hex ranges glow too, at once.
    await post({ hexSel: [{ channel: 1, ...span }] });
    await page.waitForFunction(([y]) => {
      const px = document.querySelector(".wf-overlay").getContext("2d").getImageData(300, y - 1, 1, 3).data;
      return Math.max(px[2], px[6], px[10]) > 200;
    }, [y], { timeout: QUIET });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a generating operation adds generation rows after the channels, marked along their left border", STEP, async () => {
    // The capture bar runs plain captures only: the page gets the settings of a mixed run as the server would send them.
    const inject = () => {
      const Real = window.WebSocket;
      window.WebSocket = class extends Real {
        constructor(...a) {
          super(...a);
          this.addEventListener("message", (e) => {
            if (typeof e.data === "string" && e.data.includes('"type":"capture_config"')) this.config = JSON.parse(e.data);
            if (this.sentConfig || typeof e.data !== "string" || !e.data.includes('"type":"state"') || JSON.parse(e.data).state !== "done") return;
            this.sentConfig = true;
            // The server's own announcement of the run, as a mixed one.
            const m = { ...this.config, operation: "mixed", channel_io: ["output", "input", "open_drain", "input"], edited_channels: [] };
            setTimeout(() => this.dispatchEvent(new MessageEvent("message", { data: JSON.stringify(m) })), 50);
          });
        }
      };
    };
    const { page, errors } = await openPage(context, site.origin, port, inject);
    await openDemo(page, "curlew-4");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "50k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    await page.locator(".wf-header.gen-row").first().waitFor({ timeout: QUIET });
    assert.deepEqual(await page.locator(".wf-header.gen-row .wf-short").allInnerTexts(), ["CH1 out", "CH3 out"]);
    assert.equal(await page.locator(".wf-header.out-edge .wf-short").innerText(), "CH1 out");
    const wv = await settledView(page);
    assert.deepEqual(wv.rows, ["c0", "c1", "c2", "c3", "gen:0", "gen:2"]);
    // The warn strip, 3 pixels wide, along each generation row's left border, and none on the channels.
    const strip = await page.evaluate((wv) => {
      const ctx = document.querySelector(".wf-overlay").getContext("2d");
      return wv.rows.map((_, i) => {
        const y = Math.round(wv.rowTop + (i + 0.5) * wv.unit - wv.scrollTop);
        return y < ctx.canvas.height - 40 ? ctx.getImageData(1, y, 1, 1).data[3] : null;
      });
    }, wv);
    strip.forEach((a, i) => a !== null && assert.equal(a > 150, i >= 4, JSON.stringify(strip)));
    await page.screenshot({ path: path.join(artifacts(), "generation-rows.png") });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the active tab's jobs and offers show their dialogs, one Escape at a time", STEP, async () => {
    // Jobs the server would report: the page gets their messages as the server would send them.
    const inject = () => {
      const Real = window.WebSocket;
      window.__sent = [];
      window.WebSocket = class extends Real {
        send(text) {
          if (typeof text === "string") window.__sent.push(JSON.parse(text).type);
          super.send(text);
        }
        constructor(...a) {
          super(...a);
          window.__ws = this;
          this.binaryType = "arraybuffer";
        }
      };
      window.__deliver = (m) => window.__ws.dispatchEvent(new MessageEvent("message", { data: JSON.stringify(m) }));
    };
    const { page, errors } = await openPage(context, site.origin, port, inject);
    await openDemo(page, "curlew-1");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await page.evaluate(() => window.__deliver({ type: "io_progress", op: "save", done: 1, total: 4, path: "/caps/bench.quarv" }));
    const saving = page.getByRole("dialog", { name: "Saving workspace" });
    await saving.waitFor({ timeout: QUIET });
    assert.match(await saving.locator(".io-bar-fill").getAttribute("style"), /width: 25%/);
    await saving.getByRole("button", { name: "Cancel" }).click();
    await page.waitForFunction(() => window.__sent.includes("cancel_io"), null, { timeout: QUIET });
    await page.evaluate(() => window.__deliver({ type: "io_done", op: "save", path: "/caps/bench.quarv", error: "cancelled" }));
    await saving.waitFor({ state: "detached", timeout: QUIET });
    // Two dialogs at once: Escape closes the one shown last, then the other.
    await page.evaluate(() => {
      window.__deliver({ type: "io_progress", op: "export", done: 0, total: 100 });
      window.__deliver({ type: "io_done", op: "export", error: "cancelled", path: "/caps/out.csv" });
    });
    await page.getByRole("dialog", { name: "Export cancelled" }).waitFor({ timeout: QUIET });
    await page.evaluate(() => window.__deliver({ type: "device_offer", captured_on: "Curlew-1", serial: "4420001", description: "Curlew-1" }));
    await page.getByRole("dialog", { name: "Export cancelled" }).waitFor({ timeout: QUIET });
    await page.getByRole("dialog", { name: "Connect a device?" }).waitFor({ timeout: QUIET });
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Connect a device?" }).waitFor({ state: "detached", timeout: QUIET });
    assert.equal(await page.getByRole("dialog", { name: "Export cancelled" }).count(), 1);
    await page.keyboard.press("Escape");
    await page.getByRole("dialog", { name: "Export cancelled" }).waitFor({ state: "detached", timeout: QUIET });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the URL opens a tab, and names a view window or the main window", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await page.goto(site.origin + "/?ws=egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    assert.deepEqual(await page.locator(".tab .tab-name").allInnerTexts(), ["Egret"]);
    // No ws: a view window shows nothing; an unknown view is the main window.
    await page.goto(site.origin + "/?view=hex");
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => document.getElementById("root").childElementCount), 0);
    await page.goto(site.origin + "/?view=nothing");
    await page.locator(".app .tab-bar").waitFor({ timeout: QUIET });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("closing the main window asks what goes with it unless the desktop owns the server", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, [fakeHost, { server_state: { owned: false, blocked: "" } }]);
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await page.waitForFunction(() => window.__hostCalls.some((c) => c[0] === "arm_quit_guard"), null, { timeout: QUIET });
    await page.evaluate(() => window.__hostFire("app://quit-requested", null));
    const dialog = page.getByRole("dialog", { name: "Close Quarvel" });
    await dialog.waitFor({ timeout: QUIET });
    assert.match(await dialog.innerText(), /One workspace is open on the Quarvel server on this computer, which Quarvel did not start\./);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => window.__hostCalls.some((c) => c[0] === "quit_app")), false);
    await page.evaluate(() => window.__hostFire("app://quit-requested", null));
    await dialog.locator('input[type="checkbox"]').first().check();
    await dialog.getByRole("button", { name: "Close them all and quit" }).click();
    await page.waitForFunction(() => window.__hostCalls.some((c) => c[0] === "quit_app"), null, { timeout: QUIET });
    assert.deepEqual(errors, []);
    await page.close();

    // Owning its server, the desktop program quits at once.
    const owned = await openPage(context, site.origin, port, [fakeHost, { server_state: { owned: true, blocked: "" } }]);
    await owned.page.waitForFunction(() => window.__hostCalls.some((c) => c[0] === "arm_quit_guard"), null, { timeout: QUIET });
    await owned.page.evaluate(() => window.__hostFire("app://quit-requested", null));
    await owned.page.waitForFunction(() => window.__hostCalls.some((c) => c[0] === "quit_app"), null, { timeout: QUIET });
    assert.equal(await owned.page.getByRole("dialog", { name: "Close Quarvel" }).count(), 0);
    await owned.page.close();
  });

  test("with the miniview on, the bottom strip shows the whole capture in the row colours", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, () => localStorage.setItem("quarvel.settings.miniview", "true"));
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "200k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    const stripColours = () =>
      page.evaluate(() => {
        const c = document.querySelector(".wf-overlay");
        const dpr = c.width / c.clientWidth;
        const h = Math.round(40 * dpr);
        const px = c.getContext("2d").getImageData(0, c.height - h, c.width, h).data;
        const seen = new Set();
        for (let i = 0; i < px.length; i += 4) if (px[i + 3] > 200 && Math.max(px[i], px[i + 1], px[i + 2]) - Math.min(px[i], px[i + 1], px[i + 2]) > 120) seen.add(`${px[i] >> 5},${px[i + 1] >> 5},${px[i + 2] >> 5}`);
        return seen.size;
      });
    let n = await stripColours();
    for (const end = Date.now() + QUIET; Date.now() < end && n < 4; ) {
      await page.waitForTimeout(100);
      n = await stripColours();
    }
    assert.ok(n >= 4, `saturated colours in the strip: ${n}`);
    // The rows end 40 pixels above the bottom.
    const rowsBox = await page.locator(".wf-rows").boundingBox();
    const plotBox = await page.locator(".wf-overlay").boundingBox();
    assert.ok(Math.abs(plotBox.y + plotBox.height - 40 - (rowsBox.y + rowsBox.height)) < 1.5, JSON.stringify([rowsBox, plotBox]));
    await page.screenshot({ path: path.join(artifacts(), "miniview.png") });
    await page.evaluate(() => localStorage.removeItem("quarvel.settings.miniview"));
    assert.deepEqual(errors, []);
    await page.close();
  });
});

// The capture dialogs in headless Chromium against a real server: probe and
// input/output settings reach the server's capture configuration, the device
// information dialog shows a demo model's rows, and a CSV export is read back
// by Python's csv module.
import { after, afterEach, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { QUIET, SUITE_BACKSTOP, TEST_BACKSTOP, artifacts, closeServerWorkspaces, openDemo, openPage, shot, startCapture, startStack, stopStack, tempDir, untilServerWorkspaces } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = TEST_BACKSTOP;

/** Keeps the page's workspace socket and every capture configuration the server announces. */
function watchSockets() {
  const Real = window.WebSocket;
  window.__configs = [];
  window.WebSocket = class extends Real {
    constructor(...a) {
      super(...a);
      this.addEventListener("message", async (e) => {
        if (typeof e.data !== "string") {
          const buf = e.data instanceof Blob ? await e.data.arrayBuffer() : e.data;
          const dv = new DataView(buf);
          if (buf.byteLength >= 8) (window.__frames ??= {})[dv.getUint32(4, true)] = Array.from(new Uint8Array(buf, 8));
          return;
        }
        if (e.data.includes('"type":"hello"')) {
          window.__wsSocket = this;
          window.__wsId = JSON.parse(e.data).workspace_id;
        }
        if (e.data.includes('"type":"capture_config"')) window.__configs.push(JSON.parse(e.data));
      });
    }
  };
}

/** A desktop bridge whose save dialog answers `savePath`. */
function saveHost(savePath) {
  const listen = async () => () => {};
  Object.defineProperty(window, "__QUARVEL__", {
    value: Object.freeze({
      invoke: async (cmd) => (cmd === "plugin:dialog|save" ? window.__savePath : null),
      listen,
      once: listen,
      emit: async () => null,
      emitTo: async () => null,
      label: "main",
    }),
  });
  window.__savePath = savePath;
}

async function capture(page, samples) {
  await page.locator('.capture-state[data-state="idle"], .capture-state[data-state="done"]').first().waitFor({ timeout: QUIET });
  const before = await page.evaluate(() => window.__configs.length);
  await startCapture(page, samples);
  await page.waitForFunction((n) => window.__configs.length > n, before, { timeout: QUIET });
  await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
  return page.evaluate(() => window.__configs[window.__configs.length - 1]);
}

async function closeWorkspace(page, port) {
  await page.evaluate(() => window.__wsSocket?.send(JSON.stringify({ type: "close_workspace", workspace_id: window.__wsId })));
  const id = await page.evaluate(() => window.__wsId);
  await untilServerWorkspaces(page.context(), new URL(page.url()).origin, port, `workspace ${id} closed`, (l) => !l.some((w) => w.workspace_id === id));
  await page.close();
}

const card = (page, key) => page.locator(`.dock-card[data-card="${key}"]`);

describe("capture dialogs in Chromium", SUITE_BACKSTOP, () => {
  let site, context, port, server;

  before(async () => ({ site, context, port, server } = await startStack(binary)));
  // A failed test leaves no restore offer and no page behind.
  afterEach(async () => {
    await closeServerWorkspaces(context, site.origin, port);
    for (const p of context.pages()) await p.close();
  });
  after(() => stopStack({ site, context, server }));

  test("thresholds and pulls set in the probe dialog, and pasted onto another port, reach the server", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, watchSockets);
    await page.setViewportSize({ width: 1400, height: 900 });
    await openDemo(page, "ospreym");
    const rows = card(page, "device").locator(".probe-port-row");
    await rows.first().waitFor({ timeout: QUIET });
    assert.ok((await rows.count()) >= 2);
    await rows.first().locator("button").click();
    const dialog = page.locator(".probe-dialog");
    await dialog.waitFor();
    await dialog.getByRole("tab", { name: "Q712" }).click();
    await dialog.getByRole("button", { name: "1.8V (thr. 0.9V)" }).click();
    await dialog.locator(".probe-row", { hasText: "All channels" }).last().getByRole("button", { name: "Up" }).click();
    // One channel apart: the common row reads "Per channel".
    await dialog.locator(".thr-slider").nth(2).fill("1.2");
    assert.match(await dialog.locator(".probe-row").first().innerText(), /Per channel/);
    await shot(page, "capture-probe-dialog.png");
    await dialog.getByRole("button", { name: "Apply" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await rows.first().locator("button").innerText(), "Q712");

    // Copy port A, paste onto port B from the rows' menu.
    await rows.nth(0).click({ button: "right" });
    await page.getByRole("button", { name: "Copy configuration" }).click();
    await rows.nth(1).click({ button: "right" });
    await page.getByRole("button", { name: "Paste configuration" }).click();

    const cfg = await capture(page, "100k");
    const s = cfg.settings ?? cfg;
    assert.equal(s.probes[0], "Q712");
    assert.equal(s.logic_levels[0], 0.9);
    assert.deepEqual(s.channel_thresholds.slice(0, 3).map((x) => Math.round(x * 1000)), [900, 1200, 900]);
    assert.deepEqual(s.pulls.slice(0, 9), Array(9).fill("up"));
    // Port B took Q710 (its default) with the first threshold and the pulls.
    assert.deepEqual(s.pulls.slice(9, 18), Array(9).fill("up"));
    assert.deepEqual(s.channel_thresholds.slice(9, 18).map((x) => Math.round(x * 1000)), Array(9).fill(900));
    assert.deepEqual(errors, []);
    await closeWorkspace(page, port);
  });

  test("the input/output dialog pairs channels and sets directions; industrial inputs are switched in their pop-up", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, watchSockets);
    await page.setViewportSize({ width: 1400, height: 900 });
    await openDemo(page, "curlew-3");
    const io = card(page, "device").locator(".io-rows");
    await io.getByRole("button", { name: "Configure…" }).click();
    const dialog = page.locator(".io-dialog");
    await dialog.waitFor();
    await dialog.locator('.io-row[data-channel="1"] select').selectOption("output");
    await dialog.getByRole("button", { name: "DIFF 1" }).click();
    await dialog.locator('.io-row[data-channel="2"] select').selectOption("output");
    await dialog.locator('.io-row[data-channel="2"] .io-label').click();
    assert.match(await dialog.locator(".io-help-text").innerText(), /^The generator drives the line through 270 Ω\./);
    await shot(page, "capture-io-dialog.png");
    await dialog.locator('.io-row[data-channel="0"] .io-label').click();
    assert.match(await dialog.locator(".io-help-head").innerText(), /DIFF 1: CH1 − CH2/);
    await shot(page, "capture-io-dialog-pair.png");
    await dialog.getByRole("button", { name: "Apply" }).click();
    // A capture with an output: the row's badge carries the check's text, and the start is refused with it.
    assert.equal(await io.locator(".probe-badge.absent").getAttribute("title"), "CH3: A capture only reads: this output drives nothing useful");
    await startCapture(page, "100k");
    const refusal = page.getByRole("dialog", { name: "Cannot start the capture" });
    await refusal.waitFor({ timeout: QUIET });
    assert.match(await refusal.innerText(), /CH3: A capture only reads: this output drives nothing useful\./);
    await shot(page, "capture-io-refused.png");
    await refusal.getByRole("button", { name: "Configure inputs / outputs" }).click();
    await dialog.waitFor();
    await dialog.locator('.io-row[data-channel="2"] select').selectOption("input");
    await dialog.getByRole("button", { name: "Apply" }).click();
    assert.equal(await io.locator(".probe-badge.absent").count(), 0);
    const cfg = await capture(page, "100k");
    const s = cfg.settings ?? cfg;
    assert.deepEqual(s.differential, [true]);
    assert.deepEqual(s.channel_io.slice(0, 4), ["input", "input", "input", "input"]);
    await closeWorkspace(page, port);

    const second = await openPage(context, site.origin, port, watchSockets);
    const p2 = second.page;
    await p2.setViewportSize({ width: 1400, height: 900 });
    await openDemo(p2, "heron-x");
    await card(p2, "device").locator(".ind-rows").getByRole("button", { name: "Configure…" }).click();
    const pop = p2.locator(".ind-popup");
    await pop.waitFor();
    const rs485 = pop.locator(".ind-row", { hasText: "RS485 2" });
    assert.equal(await rs485.getByRole("button", { name: "120 Ω" }).isDisabled(), true);
    await rs485.getByRole("checkbox").check();
    await rs485.getByRole("button", { name: "120 Ω" }).click();
    await shot(p2, "capture-industrial.png");
    await p2.keyboard.press("Escape");
    const cfg2 = await capture(p2, "100k");
    const s2 = cfg2.settings ?? cfg2;
    const idx = await p2.evaluate(() => 3);
    assert.deepEqual(s2.industrial[idx], { enabled: true, termination: "120ohm" });
    assert.equal(s2.industrial[0].enabled, false);
    assert.deepEqual([...errors, ...second.errors], []);
    await closeWorkspace(p2, port);
  });

  test("the device information dialog shows the server's rows and firmware state, or its refusal, as the server answers", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port, watchSockets);
    await page.setViewportSize({ width: 1400, height: 900 });
    await openDemo(page, "curlew-1");
    await card(page, "device").getByRole("button", { name: "Device info…" }).click();
    const dialog = page.locator(".device-info-dialog");
    await dialog.locator(".di-fw-state").waitFor({ timeout: QUIET });
    const rows = await dialog.locator(".di-rows tr").allInnerTexts();
    const notes = await dialog.locator(".di-note").allInnerTexts();
    // Either the server reads the demo (its rows, firmware unknown) or it says why it cannot; nothing in between.
    if (rows.length === 0) assert.match(notes[0] ?? "", /device_info/);
    else assert.ok(rows.every((r) => r.includes("\t") || r.includes(" ")), JSON.stringify(rows));
    assert.equal(await dialog.locator(".di-fw-state").innerText(), "unknown");
    assert.equal(await dialog.getByRole("button", { name: "Update firmware" }).isDisabled(), true);
    await dialog.getByRole("button", { name: "Reflash firmware (advanced)" }).click();
    assert.match(await dialog.locator(".di-warn").innerText(), /^Every image is written again/);
    await shot(page, "capture-device-info.png");
    await dialog.getByRole("button", { name: "Close", exact: true }).last().click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await closeWorkspace(page, port);
  });

  test("the CSV export writes what Python's csv module reads back with the chosen separator and decimal format", STEP, async () => {
    const dir = tempDir("quarvel-csv-");
    const { page, errors } = await openPage(context, site.origin, port, [saveHost, path.join(dir, "a.csv")]);
    await page.addInitScript(watchSockets);
    await page.reload();
    await page.setViewportSize({ width: 1400, height: 900 });
    await openDemo(page, "egret");
    const cfg = await capture(page, "100k");
    const rate = cfg.sample_rate ?? cfg.sampleRate;
    const exportCard = card(page, "export");
    if (!(await exportCard.locator(".dock-entry").count())) await exportCard.locator(".dock-card-head").click();

    const exportOnce = async (file, separator, decimal, shotName) => {
      await page.evaluate((p) => (window.__savePath = p), file);
      await exportCard.getByRole("button", { name: "Export to CSV…" }).click();
      const dialog = page.locator(".export-dialog");
      await dialog.waitFor();
      await dialog.getByLabel("Separator").selectOption({ label: separator });
      await dialog.getByLabel("Decimal format").selectOption({ label: decimal });
      if (shotName) await shot(page, shotName);
      await dialog.getByRole("button", { name: "Export…" }).click();
      await dialog.waitFor({ state: "detached" });
      const done = page.locator('[aria-label="Export successful"]');
      await done.waitFor({ timeout: QUIET });
      await done.locator(".ok-btn").click();
      await done.waitFor({ state: "detached" });
    };
    const a = path.join(dir, "semicolon-comma.csv");
    const b = path.join(dir, "tab-point.csv");
    await exportOnce(a, "Semicolon ( ; )", "Comma ( 1,5 )", "capture-export-dialog.png");
    await exportOnce(b, "Tab", "Point ( 1.5 )", null);
    const read = (file, delimiter, comma) =>
      JSON.parse(
        execFileSync("/usr/bin/python3", [
          "-c",
          [
            "import csv, json, sys",
            "rows = list(csv.reader(open(sys.argv[1], newline=''), delimiter=sys.argv[2]))",
            "conv = lambda t: float(t.replace(',', '.')) if sys.argv[3] == '1' else float(t)",
            "print(json.dumps({'head': rows[0], 'rows': [[conv(c) for c in r] for r in rows[1:] if r]}))",
          ].join("\n"),
          file,
          delimiter,
          comma ? "1" : "0",
        ]),
      );
    const ta = read(a, ";", true);
    const tb = read(b, "\t", false);
    const raw = fs.readFileSync(a, "utf8");
    assert.ok(!raw.includes("\t"));
    assert.deepEqual(ta, tb);
    assert.ok(ta.head.length >= 2, JSON.stringify(ta.head));
    assert.ok(ta.rows.length > 2);
    for (const r of ta.rows) assert.equal(r.length, ta.head.length);
    // Times rise; levels are 0 or 1; the window ends at the capture's end.
    for (let i = 1; i < ta.rows.length; i++) assert.ok(ta.rows[i][0] >= ta.rows[i - 1][0]);
    for (const r of ta.rows) for (const v of r.slice(1)) assert.ok(v === 0 || v === 1, String(v));
    const last = ta.rows[ta.rows.length - 1][0];
    assert.ok(Math.abs(last - 100000 / rate) < 2 / rate, `${last} at ${rate}`);
    // CH1's changes in the file are the server's transitions of channel 0.
    const fromCsv = [];
    for (let i = 1; i < ta.rows.length; i++) if (ta.rows[i][1] !== ta.rows[i - 1][1]) fromCsv.push([Math.round(ta.rows[i][0] * rate), ta.rows[i][1]]);
    const bytes = await page.evaluate(async (quiet) => {
      window.__wsSocket.send(JSON.stringify({ type: "transitions", id: 777001, channel: 0, generator: false, from: 0, to: 100000, max: 100000 }));
      for (const end = Date.now() + quiet; Date.now() < end && !window.__frames?.[777001]; ) await new Promise((r) => setTimeout(r, 25));
      return window.__frames?.[777001] ?? null;
    }, QUIET);
    assert.ok(bytes, "no transitions frame");
    const dv = new DataView(Uint8Array.from(bytes).buffer);
    const fromServer = [];
    for (let k = 0, n = dv.getUint32(0, true); k < n; k++) fromServer.push([Number(dv.getBigInt64(4 + 9 * k, true)), dv.getUint8(12 + 9 * k)]);
    assert.ok(fromServer.length > 0);
    assert.deepEqual(fromCsv, fromServer.filter(([t]) => t > 0 && t < 100000));
    fs.writeFileSync(path.join(artifacts(), "capture-export-head.txt"), raw.split("\n").slice(0, 6).join("\n") + `\nrate ${rate} last ${last}`);
    assert.deepEqual(errors, []);
    await closeWorkspace(page, port);
  });
});

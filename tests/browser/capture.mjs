// The capture set-up in headless Chromium against a real server: the Device
// card's rates and depths per model, the settings the next capture runs with,
// the trigger editor's seven kinds against the server's own trigger text, and
// settings the panel refuses before anything is sent.
import { after, afterEach, before, beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { QUIET, SUITE_BACKSTOP, TEST_BACKSTOP, QuarvelServer, artifacts, clickStart, freePort, launch, openDemo, openPage, servePage, setCaptureLength } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = TEST_BACKSTOP;

/** Records what the page sends and what its workspace connection receives. */
function spy() {
  window.__sent = [];
  window.__recv = [];
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (typeof data === "string") window.__sent.push(JSON.parse(data));
    return send.call(this, data);
  };
  const Real = window.WebSocket;
  window.WebSocket = class extends Real {
    constructor(...a) {
      super(...a);
      this.addEventListener("message", (e) => typeof e.data === "string" && window.__recv.push(JSON.parse(e.data)));
    }
  };
}

const sentStarts = (page) => page.evaluate(() => window.__sent.filter((m) => m.type === "start_capture"));
const received = (page, type) => page.evaluate((t) => window.__recv.filter((m) => m.type === t), type);

/** The server's log line of the n-th capture start (from 1) and the capture_config that follows it. */
async function startRecord(page, n) {
  await page.waitForFunction((k) => window.__recv.filter((m) => m.type === "log" && /capture start/.test(m.line ?? "")).length >= k, n, { timeout: QUIET });
  const lines = (await received(page, "log")).map((m) => m.line).filter((l) => /capture start/.test(l ?? ""));
  return lines[n - 1];
}

async function runAndWait(page, n) {
  await clickStart(page);
  await page.locator(`.capture-state[data-state="done"]`).waitFor({ timeout: QUIET });
  await page.waitForFunction((k) => window.__sent.filter((m) => m.type === "start_capture").length >= k, n, { timeout: QUIET });
  return startRecord(page, n);
}

async function openTab(context, origin, port, model) {
  const { page, errors } = await openPage(context, origin, port, spy);
  await openDemo(page, model);
  await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
  await page.locator(".device-card").waitFor();
  return { page, errors };
}

/** Picks a label in one of the page's selects (a button with a popup of options). */
async function pick(page, scope, label) {
  await scope.locator(".combo").click();
  await page.locator(".combo-pop .combo-opt", { hasText: label }).first().click();
}

async function lastDone(page) {
  const states = await received(page, "state");
  return states.filter((s) => s.state === "done").at(-1);
}

describe("capture set-up in Chromium", SUITE_BACKSTOP, () => {
  let site;
  let context;
  let port;
  let server;

  before(async () => {
    site = await servePage();
    context = await launch();
  });
  // A server of its own for each test, so that no test sees another's workspaces offered back.
  beforeEach(async () => {
    port = await freePort();
    server = new QuarvelServer(binary, port, site.origin);
    await server.ready();
  });
  afterEach(async () => {
    await server?.stop();
    server = null;
  });
  after(async () => {
    await context?.close();
    site?.close();
  });

  test("a Heron's single clock and depths; a new length is sent and captured", STEP, async () => {
    const { page, errors } = await openTab(context, site.origin, port, "heron");
    assert.equal(await page.locator(".device-card .dc-hint").first().innerText(), "200 MS/s fixed internal clock");
    assert.equal(await page.locator(".device-card .dc-rate").count(), 0);
    // A selector of the device's depths smallest first, with the tab's current length among them.
    await page.locator(".device-card .dc-length .combo").click();
    const opts = page.locator(".combo-pop .combo-opt");
    const values = await opts.evaluateAll((os) => os.map((o) => Number(o.dataset.value)));
    const depths = [1, 2, 5].flatMap((m) => [1e6, 1e7, 1e8, 1e9, 1e10, 1e11].map((d) => m * d)).concat([1e12]);
    assert.deepEqual(values, [...depths, 8e8].sort((a, b) => a - b));
    const labels = await opts.allInnerTexts();
    assert.equal(labels[0], "1 MSa (5 ms)");
    assert.equal(labels[values.indexOf(8e8)], "800 MSa (4 s)");
    await page.keyboard.press("Escape");
    // In state mode the samples come at the clock's pace: the count alone.
    await page.locator(".device-card .dc-switch button", { hasText: "State mode" }).click();
    await page.locator(".device-card .dc-length .combo").click();
    assert.equal(await opts.first().innerText(), "1 MSa");
    await page.keyboard.press("Escape");
    await page.locator(".device-card .dc-switch button", { hasText: "Timing mode" }).click();
    await setCaptureLength(page, "2M");
    await page.screenshot({ path: path.join(artifacts(), "capture-heron-panel.png") });
    const line = await runAndWait(page, 1);
    const [start] = await sentStarts(page);
    assert.equal(start.samples, 2000000);
    assert.equal(start.sample_rate, 200000000);
    assert.match(line, /200000000 S\/s, 2000000 samples, mode=timing, trigger: none \(immediate\)/);
    const configs = await received(page, "capture_config");
    assert.equal(configs.at(-1).requested_samples ?? configs.at(-1).samples, 2000000);
    assert.equal((await lastDone(page)).last_sample, 2000000);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a Curlew's rates and its memory dialog; the capture runs with both", STEP, async () => {
    const { page, errors } = await openTab(context, site.origin, port, "curlew-2");
    await page.locator(".device-card .dc-rate .combo").click();
    const rates = await page.locator(".combo-pop .combo-opt").allInnerTexts();
    assert.equal(rates.length, 10);
    assert.equal(rates[0], "50 MS/s (20 ns)");
    assert.equal(rates.at(-1), "10 kS/s (100 µs)");
    await page.locator(".combo-pop .combo-opt", { hasText: "1 MS/s (1 µs)" }).click();
    // The capture slider is fitted and rounded to the memory's granularity.
    await page.locator(".device-card .memory-btn").click();
    await page.locator(".memory-dialog").waitFor();
    await page.screenshot({ path: path.join(artifacts(), "capture-memory-dialog.png") });
    await page.locator(".memory-dialog .ghost-btn", { hasText: "Cancel" }).click();
    await setCaptureLength(page, "100k");
    const line = await runAndWait(page, 1);
    const [start] = await sentStarts(page);
    assert.deepEqual([start.samples, start.sample_rate, start.operation, start.generator_samples], [100000, 1000000, "capture", 0]);
    assert.deepEqual(start.pulls, ["none", "none", "none", "none"]);
    assert.deepEqual(start.channel_io, ["input", "input", "input", "input"]);
    assert.deepEqual(start.trigger.trig_b, { kind: "none" });
    assert.match(line, /1000000 S\/s, 100000 samples/);
    assert.equal((await lastDone(page)).last_sample, 100000);
    await page.screenshot({ path: path.join(artifacts(), "capture-curlew-panel.png") });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("an Osprey's rates and a typed length reach the server", STEP, async () => {
    const { page, errors } = await openTab(context, site.origin, port, "ospreys");
    await pick(page, page.locator(".device-card .dc-rate"), "500 MS/s (2 ns)");
    await setCaptureLength(page, "1M");
    const line = await runAndWait(page, 1);
    const [start] = await sentStarts(page);
    assert.deepEqual([start.samples, start.sample_rate], [1000000, 500000000]);
    assert.deepEqual(start.probes, ["", ""]);
    assert.equal(start.channel_thresholds.length, 18);
    assert.match(line, /500000000 S\/s, 1000000 samples/);
    assert.equal((await lastDone(page)).last_sample, 1000000);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the multistep editor of a 54-channel model fits the window, its buttons in sight", STEP, async () => {
    const { page, errors } = await openTab(context, site.origin, port, "ospreyl");
    await page.locator('.trig-engine[data-engine="A"]').click();
    const editor = page.locator(".trigger-editor");
    await editor.locator('.trig-tab[data-kind="steps"]').click();
    await page.screenshot({ path: path.join(artifacts(), "capture-steps-editor.png") });
    const size = page.viewportSize();
    const box = await page.locator(".settings-dialog.trigger-editor").boundingBox();
    assert.ok(box.y >= 0 && box.y + box.height <= size.height, `the dialog (${box.y}…${box.y + box.height}) fits ${size.height} px`);
    for (const name of ["OK", "Cancel"]) {
      const seen = await editor.locator(".settings-foot button", { hasText: name }).evaluate((el) => {
        const r = el.getBoundingClientRect();
        return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2) === el;
      });
      assert.ok(seen, `${name} shows without scrolling`);
    }
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);
    await editor.locator(".ghost-btn", { hasText: "Cancel" }).click();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("state mode asks about the trigger's time constraints, then sends the clock channel and edge", STEP, async () => {
    const { page, errors } = await openTab(context, site.origin, port, "egret");
    await setCaptureLength(page, "1M");
    await page.locator(".device-card .dc-switch button", { hasText: "State mode" }).click();
    assert.equal(await page.locator(".device-card .dc-hint").first().innerText(), "External clock on CH9");
    await pick(page, page.locator(".device-card .dc-row", { hasText: "Clock polarity" }), "Falling edge");
    await page.locator('.trig-engine[data-engine="A"]').click();
    const editor = page.locator(".trigger-editor");
    await editor.locator('.trig-tab[data-kind="pulse"]').click();
    await editor.locator(".width-field").nth(0).locator("input[type=checkbox]").check();
    assert.match(await editor.locator(".trig-foot").innerText(), /⚠ Time constraints are ignored in state mode/);
    await editor.locator(".ok-btn", { hasText: "OK" }).click();
    await page.locator(".run-btn", { hasText: "Start capture" }).click();
    const ask = page.getByRole("dialog", { name: "Time constraints ignored" });
    await ask.waitFor();
    assert.match(await ask.innerText(), /the trigger's time constraints are ignored:\s+Trigger A: minimum pulse width 1 µs/);
    assert.equal((await sentStarts(page)).length, 0);
    await ask.getByRole("button", { name: "Start capture" }).click();
    const demo = page.locator(".demo-capture");
    if (await demo.count()) await demo.getByRole("button", { name: "Start without script" }).click();
    await page.waitForFunction(() => window.__sent.some((m) => m.type === "start_capture"), null, { timeout: QUIET });
    const [start] = await sentStarts(page);
    assert.deepEqual([start.mode, start.state_clock_channel, start.state_edge], ["state", 8, "falling"]);
    assert.match(await startRecord(page, 1), /mode=state/);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a trigger of each kind, built in the editor, is the one the server describes", STEP, async () => {
    const { page, errors } = await openTab(context, site.origin, port, "egret");
    await setCaptureLength(page, "1M");
    const hello = (await received(page, "hello")).at(-1);
    const name = (i) => hello.channels[i].ch_label;
    const editor = page.locator(".trigger-editor");
    const edit = async (engine, kind) => {
      await page.locator(`.trig-engine[data-engine="${engine}"]`).click();
      await editor.locator(`.trig-tab[data-kind="${kind}"]`).click();
    };
    const ok = () => editor.locator(".ok-btn", { hasText: "OK" }).click();
    let runs = 0;
    const expectRun = async (want) => {
      const line = await runAndWait(page, ++runs);
      assert.ok(line.endsWith("trigger: " + want), `${line}\nwanted ${want}`);
      // A demo device does not wait for its trigger: the configuration it keeps has none.
      assert.equal((await received(page, "capture_config")).at(-1).trigger, null);
    };

    await edit("A", "edge");
    await editor.locator("select.trig-channel").selectOption("2");
    await editor.locator("select").nth(1).selectOption("falling");
    await ok();
    assert.equal(await page.locator('.trig-engine[data-engine="A"] .trig-engine-summary').innerText(), "Edge: CH3 falling");
    await expectRun(`A=edge ${name(2)} falling B=none seq=a_or_b pos=10%`);

    await edit("A", "logic");
    assert.equal(await editor.locator(".trig-problem").innerText(), "Select at least one channel.");
    assert.equal(await editor.locator(".ok-btn").isDisabled(), true);
    await editor.locator(".logic-ch input").nth(3).check();
    await editor.locator(".logic-ch input").nth(0).check();
    await ok();
    await expectRun(`A=logic change [${name(0)}, ${name(3)}] B=none seq=a_or_b pos=10%`);

    await edit("A", "pulse");
    await editor.locator("select.trig-channel").selectOption("1");
    await editor.locator("select").nth(1).selectOption("low");
    await editor.locator(".width-field").nth(0).locator("input[type=checkbox]").check();
    await editor.locator(".width-field").nth(1).locator("input[type=checkbox]").check();
    // A minimum of 2 ms over the maximum of 1 ms is refused with the editor's text.
    await editor.locator(".width-field").nth(0).locator(".width-number").fill("2000");
    assert.equal(await editor.locator(".trig-problem").innerText(), "The minimum pulse width must be shorter than the maximum.");
    assert.equal(await editor.locator(".ok-btn").isDisabled(), true);
    await editor.locator(".width-field").nth(0).locator(".width-number").fill("1");
    assert.equal(await editor.locator(".trig-problem").count(), 0);
    // With 1 ms to count, the Egret's 125 MHz counter clock is divided by 246: 1 µs becomes one tick of 1.968 µs.
    assert.equal(await editor.locator(".achieved").first().innerText(), "Real achieved: 1.968 µs");
    await ok();
    await expectRun(`A=pulse ${name(1)} low (min=Some(1e-6) max=Some(0.001)) B=none seq=a_or_b pos=10%`);

    await edit("A", "steps");
    assert.equal(await editor.locator(".trig-problem").innerText(), "A step cannot be empty.");
    await editor.locator('.step-col[data-step="0"] .step-cell').nth(0).click();
    await editor.locator(".step-add").click();
    await editor.locator('.step-col[data-step="1"] .step-cell').nth(0).click();
    await editor.locator(".step-clock").click();
    await page.screenshot({ path: path.join(artifacts(), "capture-trigger-steps.png") });
    await ok();
    await expectRun(`A=2-step sequence B=none seq=a_or_b pos=10%`);
    const steps = (await sentStarts(page)).at(-1).trigger.trig_a.steps;
    assert.deepEqual(steps.map((s) => [s.cells[0], s.t_min, s.t_max]), [["0", null, null], ["1", 1e-6, null]]);

    await edit("A", "ext");
    await editor.locator("select").nth(0).selectOption("falling");
    await editor.locator("select").nth(1).selectOption("50ohm");
    await ok();
    // Trigger B and a sequence, with the position moved.
    await edit("B", "edge");
    await ok();
    await page.locator("select.trig-sequence").selectOption("a_then_b");
    await page.locator(".trig-position input").evaluate((el) => {
      el.value = "30";
      el.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await expectRun(`A=ext falling 50ohm B=edge ${name(0)} rising seq=a_then_b pos=30%`);

    // The protocol kind builds nothing: OK keeps the engine's definition.
    await edit("A", "protocol");
    assert.equal(await editor.locator("button", { hasText: "+ Add protocol" }).isDisabled(), true);
    await ok();
    assert.equal(await page.locator('.trig-engine[data-engine="A"] .trig-engine-summary').innerText(), "External: falling");

    await edit("A", "none");
    assert.equal(await editor.locator(".trig-body .hint").innerText(), "Trigger A is disabled: the capture starts immediately.");
    await ok();
    await edit("B", "none");
    await ok();
    await page.screenshot({ path: path.join(artifacts(), "capture-trigger-card.png") });
    await expectRun("none (immediate)");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

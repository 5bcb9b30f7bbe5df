// The waveform's frame times while a marker is carried over a large capture, in headless Chromium
// (a benchmark, not a test).
// Usage: node bench/browser/marker_drag_bench.mjs path/to/quarvel-server file.quarv [seconds]
// The file: build-release/bench/wave_fixture writes one of 10^8 transitions on 16 channels; the server
// loads it and the page joins it. A marker is added from the plot's menu, placed, picked up by a
// Ctrl+click and carried back and forth across the plot, a pointer move per frame. Reported per mode
// (the pointer moved without a marker, then carrying it): the gaps between animation frames
// (p50/p95) and Chromium's main-thread task and script time per frame.
// The moves go to Chromium's input once every 16 ms without waiting for each to be handled, as a
// device sends them; QUARVEL_BENCH_DRIVE=awaited sends each through Playwright's mouse and waits
// 16 ms after it was handled (one move every third frame). `traces_drawn` counts the frames in
// which the trace canvas was drawn.
// QUARVEL_BENCH_UNTHROTTLED=1 lets Chromium draw without waiting for the display's 60 Hz, so the
// gaps are what a frame costs rather than that pace. QUARVEL_BENCH_PROFILE=1 prints the page's CPU
// profile of carrying the marker (or of the phase QUARVEL_BENCH_PHASE names), by function; =trace
// writes a Chromium trace of it (GPU process included) to QUARVEL_BENCH_TRACE.
import path from "node:path";
import { openPage, presetServer, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { countGlDraws, frameMeter, loadFixture, pacedInput, printProfile, startProfile, startTrace, waveDrawn, writeTrace } from "./bench_page.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const fixture = path.resolve(process.argv[3] ?? "wave.quarv");
const seconds = Number(process.argv[4] ?? 5);
const unthrottled = !!process.env.QUARVEL_BENCH_UNTHROTTLED;
const drive = process.env.QUARVEL_BENCH_DRIVE ?? "paced";

const stack = await startStack(binary, {}, unthrottled ? ["--disable-gpu-vsync", "--disable-frame-rate-limit"] : []);
const { site, port, context } = stack;

try {
  const { page: home } = await openPage(context, site.origin, port);
  const t0 = Date.now();
  const wsId = await loadFixture(home, port, fixture);
  const page = await context.newPage();
  await presetServer(page, port);
  await page.setViewportSize({ width: 1400, height: 900 });
  await countGlDraws(page);
  await page.goto(`${site.origin}/?ws=ospreys&attach=${wsId}`);
  await waveDrawn(page, 120000);
  const loadS = (Date.now() - t0) / 1000;
  // The whole capture in view, so that the marker is carried over its transitions.
  await page.locator('button[title="Show the entire acquisition"]').click();
  await page.waitForTimeout(500);
  await waveDrawn(page, 120000);
  const plot = await page.locator(".wf-plot").boundingBox();
  const headers = await page.locator(".wf-header").evaluateAll((hs) => hs.map((h) => { const b = h.getBoundingClientRect(); return { top: b.top, h: b.height }; }));
  const y = headers[1].top + headers[1].h / 2;
  const x0 = plot.x + 200;
  const { cdp, measure } = await frameMeter(context, page, seconds);
  // Back and forth over 800 px of the plot, 8 px a move.
  const xAt = (i) => x0 + (i % 200 < 100 ? i % 200 : 200 - (i % 200)) * 8;
  const input = await context.newCDPSession(page);
  const sweep = async (end) => {
    if (drive === "paced") return pacedInput(input, end, (i) => ({ type: "mouseMoved", x: xAt(i), y, modifiers: 0 }));
    let i = 0;
    for (; Date.now() < end; i++) {
      await page.mouse.move(xAt(i), y);
      await page.waitForTimeout(16);
    }
    return i;
  };

  // QUARVEL_BENCH_PHASE names the phase profiled ("marker carried" unless said).
  const profile = process.env.QUARVEL_BENCH_PROFILE;
  const profiled = process.env.QUARVEL_BENCH_PHASE ?? "marker carried";
  const measured = async (name) => {
    const on = profile && name === profiled;
    if (on && profile === "trace") await startTrace(cdp);
    else if (on) await startProfile(cdp);
    const r = await measure(name, sweep);
    if (on && profile === "trace") await writeTrace(cdp, process.env.QUARVEL_BENCH_TRACE ?? "marker_trace.json");
    else if (on) await printProfile(cdp, name, 25);
    return r;
  };
  const results = [];
  results.push(await measured("pointer only"));
  await page.mouse.click(x0, y, { button: "right" });
  await page.locator(".wf-context .wf-menu-item", { hasText: "Add marker" }).click();
  await page.mouse.move(x0, y, { steps: 3 });
  await page.mouse.click(x0, y, { modifiers: ["Control"] });
  await page.waitForTimeout(300);
  // Picked up again: it follows the pointer until the next Ctrl+click.
  await page.mouse.click(x0, y, { modifiers: ["Control"] });
  results.push(await measured("marker carried"));
  await page.mouse.click(x0, y, { modifiers: ["Control"] });
  if (process.env.QUARVEL_BENCH_SHOT) await page.screenshot({ path: process.env.QUARVEL_BENCH_SHOT });
  console.log(JSON.stringify({ source: path.basename(fixture), unthrottled, drive, load_s: loadS, seconds, results }, null, 1));
} finally {
  await stopStack(stack);
}

// The page while a capture fills with decoders running, and the wheel on the filled capture, in
// headless Chromium (a benchmark, not a test).
// Usage: node bench/browser/fill_bench.mjs path/to/quarvel-server [samples] [device] [wheel steps]
// The catalogue's UART, SPI and I2C are added to a demo workspace (Osprey by default), then a capture
// of `samples` (20M, 1T, ...) is started. Reported while it fills: the gaps between animation frames
// (p50/p95/max), the long tasks (count, longest, total) and Chromium's main-thread task and script
// time. Then, on the filled capture, `wheel steps` wheel events on the plot (a pan each, a zoom every
// fourth), one a frame: the time the page takes to handle each event and the gaps between frames.
// QUARVEL_BENCH_PROFILE=1 prints the CPU profile of the fill by function, =wheel that of the wheel;
// =trace writes a Chromium trace of the fill to QUARVEL_BENCH_TRACE.
import os from "node:os";
import path from "node:path";
import { openDemo, openPage, repo, startCapture, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { percentile as pct, printProfile, startProfile, startTrace, waveDrawn, writeTrace } from "./bench_page.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const samples = process.argv[3] ?? "20M";
const device = process.argv[4] ?? "ospreys";
const wheelSteps = Number(process.argv[5] ?? 120);
const profile = process.env.QUARVEL_BENCH_PROFILE;

const stack = await startStack(binary, { QUARVEL_SCRIPTS_DIR: path.join(repo, "catalogue") });
const { site, port, context } = stack;

/** Keeps the page's socket, and counts the decoders' progress messages. */
function keepSocket() {
  const Real = window.WebSocket;
  window.__progress = 0;
  window.WebSocket = class extends Real {
    constructor(...a) {
      super(...a);
      this.addEventListener("message", (e) => {
        if (typeof e.data !== "string") return;
        if (e.data.includes('"type":"hello"')) window.__wsSocket = this;
        if (e.data.includes('"type":"decode_progress"')) window.__progress++;
      });
    }
  };
}

const DECODERS = [
  ["uart.js", [{ id: "ch", value: "0" }]],
  ["spi.js", [{ id: "clk", value: "1" }, { id: "mosi", value: "2" }, { id: "miso", value: "3" }, { id: "cs", value: "4" }]],
  ["i2c.js", [{ id: "scl", value: "5" }, { id: "sda", value: "6" }]],
];

/** Starts keeping frame gaps and long tasks. */
const startRecording = (page) =>
  page.evaluate(() => {
    window.__frames = [];
    window.__long = [];
    window.__stopFrames = false;
    window.__longObserver?.disconnect();
    window.__longObserver = new PerformanceObserver((l) => window.__long.push(...l.getEntries().map((e) => e.duration)));
    window.__longObserver.observe({ type: "longtask" });
    let last = performance.now();
    const tick = (t) => {
      window.__frames.push(t - last);
      last = t;
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });

const stopRecording = (page) =>
  page.evaluate(() => {
    window.__stopFrames = true;
    window.__longObserver.disconnect();
    return { frames: window.__frames.slice(1), long: window.__long };
  });

const times = (xs) => ({ p50: +pct(xs, 50).toFixed(1), p95: +pct(xs, 95).toFixed(1), max: +Math.max(...xs).toFixed(1) });

try {
  const { page } = await openPage(context, site.origin, port, keepSocket);
  await page.setViewportSize({ width: 1400, height: 900 });
  await openDemo(page, device);
  await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: 20000 });
  let id = 91000;
  for (const [file, values] of DECODERS)
    await page.evaluate(({ file, values, id }) => window.__wsSocket.send(JSON.stringify({ type: "add_decoder", id, file_name: file, values })), { file, values, id: id++ });
  await page.waitForFunction((n) => document.querySelectorAll(".proto-card .proto-relaunch, .proto-card .proto-stop").length >= n, DECODERS.length, { timeout: 60000 });
  await waveDrawn(page).catch(() => {});

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  if (profile === "trace") await startTrace(cdp);
  else if (profile === "1") await startProfile(cdp);

  const progress0 = await page.evaluate(() => window.__progress);
  await startRecording(page);
  const m0 = await metrics();
  const t0 = Date.now();
  await startCapture(page, samples);
  await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: 600000 });
  const fillS = (Date.now() - t0) / 1000;
  const m1 = await metrics();
  const fill = await stopRecording(page);
  const progress = (await page.evaluate(() => window.__progress)) - progress0;
  if (profile === "trace") await writeTrace(cdp, process.env.QUARVEL_BENCH_TRACE ?? "fill_trace.json");
  else if (profile === "1") await printProfile(cdp, "the fill", 40);

  // The wheel on the filled capture: each event dispatched by hand, its handling timed.
  await waveDrawn(page, 120000).catch(() => {});
  await page.waitForTimeout(500);
  if (profile === "wheel") await startProfile(cdp);
  await startRecording(page);
  const w0 = await metrics();
  const handled = await page.evaluate(
    (steps) =>
      new Promise((resolve) => {
        const plot = document.querySelector(".wf-plot");
        const r = plot.getBoundingClientRect();
        const out = [];
        let i = 0;
        const step = () => {
          const zoom = i % 4 === 3;
          const ev = new WheelEvent("wheel", {
            bubbles: true,
            cancelable: true,
            deltaY: zoom ? (i % 8 === 3 ? -120 : 120) : 0,
            deltaX: zoom ? 0 : i % 40 < 20 ? 60 : -60,
            ctrlKey: zoom,
            clientX: r.left + r.width / 2,
            clientY: r.top + 60,
          });
          const t = performance.now();
          plot.dispatchEvent(ev);
          out.push(performance.now() - t);
          if (++i < steps) requestAnimationFrame(step);
          else requestAnimationFrame(() => requestAnimationFrame(() => resolve(out)));
        };
        requestAnimationFrame(step);
      }),
    wheelSteps,
  );
  const w1 = await metrics();
  const wheel = await stopRecording(page);
  if (profile === "wheel") await printProfile(cdp, "the wheel", 40);

  const busy = (a, b, k) => +((b[k] - a[k]) * 1000).toFixed(0);
  console.log(
    JSON.stringify({
      device,
      samples,
      fill_s: fillS,
      progress_messages: progress,
      fill_frames: fill.frames.length,
      fill_gap_ms: times(fill.frames),
      fill_gaps_over_33: fill.frames.filter((f) => f > 33).length,
      fill_gaps_over_100: fill.frames.filter((f) => f > 100).length,
      fill_long_tasks: { n: fill.long.length, max: +Math.max(0, ...fill.long).toFixed(0), total: +fill.long.reduce((a, b) => a + b, 0).toFixed(0) },
      fill_task_ms: busy(m0, m1, "TaskDuration"),
      fill_script_ms: busy(m0, m1, "ScriptDuration"),
      fill_layout_ms: busy(m0, m1, "LayoutDuration"),
      fill_style_ms: busy(m0, m1, "RecalcStyleDuration"),
      wheel_events: handled.length,
      wheel_handler_ms: times(handled),
      wheel_gap_ms: times(wheel.frames),
      wheel_task_ms_per_event: +(((w1.TaskDuration - w0.TaskDuration) * 1000) / handled.length).toFixed(1),
      load1: os.loadavg()[0].toFixed(1),
    }),
  );
} finally {
  await stopStack(stack);
}

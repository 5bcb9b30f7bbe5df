// The page while a capture fills with decoders running, and the wheel on the filled capture, in
// headless Chromium (a benchmark, not a test).
// Usage: node bench/browser/fill_bench.mjs path/to/quarvel-server [samples] [device] [wheel steps] [views]
// (views: the list views opened in the bottom panel, comma-separated keys; packets by default, "" none)
// The catalogue's UART, SPI and I2C are added to a demo workspace (Osprey by default), then a capture
// of `samples` (20M, 1T, ...) is started, twice (the first in a fresh browser, the second after it).
// Reported while each fills: the gaps between animation frames
// (p50/p95/max), the long tasks (count, longest, total) and Chromium's main-thread task and script
// time. Then, on the filled capture, `wheel steps` wheel events on the plot (a pan each, a zoom every
// fourth), one a frame: the time the page takes to handle each event and the gaps between frames;
// then as many through Chromium's input (as a person's wheel): the time from sending each to its being handled.
// QUARVEL_BENCH_PROFILE=1 prints the CPU profile of the second fill by function, =wheel that of the wheel;
// =trace writes a Chromium trace of the second fill to QUARVEL_BENCH_TRACE, =wheeltrace one of the input wheel.
import os from "node:os";
import path from "node:path";
import {
  clickStart,
  openDemo,
  openPage,
  repo,
  setCaptureLength,
  startStack,
  stopStack,
} from "../../tests/browser/harness.mjs";
import {
  percentile as pct,
  printProfile,
  startProfile,
  startTrace,
  waveDrawn,
  writeTrace,
} from "./bench_page.mjs";

const binary = path.resolve(
  process.argv[2] ?? "build/server/main/quarvel-server",
);
const samples = process.argv[3] ?? "20M";
const device = process.argv[4] ?? "ospreys";
const wheelSteps = Number(process.argv[5] ?? 120);
const views = (process.argv[6] ?? "packets").split(",").filter(Boolean);
const profile = process.env.QUARVEL_BENCH_PROFILE;

const stack = await startStack(binary, {
  QUARVEL_SCRIPTS_DIR: path.join(repo, "catalogue"),
});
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
  [
    "spi.js",
    [
      { id: "clk", value: "1" },
      { id: "mosi", value: "2" },
      { id: "miso", value: "3" },
      { id: "cs", value: "4" },
    ],
  ],
  [
    "i2c.js",
    [
      { id: "scl", value: "5" },
      { id: "sda", value: "6" },
    ],
  ],
];

/** Starts keeping frame gaps and long tasks. */
const startRecording = (page) =>
  page.evaluate(() => {
    window.__frames = [];
    window.__frameAt = [];
    window.__long = [];
    window.__stopFrames = false;
    window.__longObserver?.disconnect();
    window.__longObserver = new PerformanceObserver((l) =>
      window.__long.push(...l.getEntries().map((e) => e.duration)),
    );
    window.__longObserver.observe({ type: "longtask" });
    let last = performance.now();
    const tick = (t) => {
      window.__frames.push(t - last);
      window.__frameAt.push(t);
      last = t;
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });

const stopRecording = (page) =>
  page.evaluate(() => {
    window.__stopFrames = true;
    window.__longObserver.disconnect();
    const t0 = window.__frameAt[0];
    // Where the long gaps fell: milliseconds since the recording began, and their length.
    const late = window.__frames.flatMap((f, i) =>
      i > 0 && f > 50
        ? [[Math.round(window.__frameAt[i] - f - t0), Math.round(f)]]
        : [],
    );
    return { frames: window.__frames.slice(1), long: window.__long, late };
  });

const times = (xs) => ({
  p50: +pct(xs, 50).toFixed(1),
  p95: +pct(xs, 95).toFixed(1),
  max: +Math.max(...xs).toFixed(1),
});

try {
  const { page } = await openPage(context, site.origin, port, keepSocket);
  await page.setViewportSize({ width: 1400, height: 900 });
  await openDemo(page, device);
  await page
    .locator('.capture-state[data-state="idle"]')
    .waitFor({ timeout: 20000 });
  let id = 91000;
  for (const [file, values] of DECODERS)
    await page.evaluate(
      ({ file, values, id }) =>
        window.__wsSocket.send(
          JSON.stringify({ type: "add_decoder", id, file_name: file, values }),
        ),
      { file, values, id: id++ },
    );
  await page.waitForFunction(
    (n) =>
      document.querySelectorAll(
        ".proto-card .proto-relaunch, .proto-card .proto-stop",
      ).length >= n,
    DECODERS.length,
    { timeout: 60000 },
  );
  await waveDrawn(page).catch(() => {});
  for (const view of views)
    await page.locator(`.views-card [data-view="${view}"]`).click();

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () =>
    Object.fromEntries(
      (await cdp.send("Performance.getMetrics")).metrics.map((m) => [
        m.name,
        m.value,
      ]),
    );
  // The length is picked before the recording: only the capture itself is measured.
  await setCaptureLength(page, samples);
  await page.waitForTimeout(500);
  /** One capture from the click on Start to its end, measured. */
  const fillOnce = async (traced) => {
    if (traced && profile === "trace") await startTrace(cdp);
    else if (traced && profile === "1") await startProfile(cdp);
    const progress0 = await page.evaluate(() => window.__progress);
    await startRecording(page);
    const m0 = await metrics();
    const t0 = Date.now();
    await clickStart(page);
    // The state of the last capture first goes, then the new one ends.
    await page.waitForFunction(
      () => document.querySelector(".capture-state")?.dataset.state !== "done",
      null,
      { timeout: 60000, polling: 10 },
    );
    await page
      .locator('.capture-state[data-state="done"]')
      .waitFor({ timeout: 600000 });
    const fillS = (Date.now() - t0) / 1000;
    const m1 = await metrics();
    const r = await stopRecording(page);
    const progress = (await page.evaluate(() => window.__progress)) - progress0;
    if (traced && profile === "trace")
      await writeTrace(
        cdp,
        process.env.QUARVEL_BENCH_TRACE ?? "fill_trace.json",
      );
    else if (traced && profile === "1") await printProfile(cdp, "the fill", 40);
    const busy = (k) => +((m1[k] - m0[k]) * 1000).toFixed(0);
    return {
      s: fillS,
      progress_messages: progress,
      frames: r.frames.length,
      gap_ms: times(r.frames),
      gaps_over_33: r.frames.filter((f) => f > 33).length,
      gaps_over_100: r.frames.filter((f) => f > 100).length,
      late: r.late,
      long_tasks: {
        n: r.long.length,
        max: +Math.max(0, ...r.long).toFixed(0),
        total: +r.long.reduce((a, b) => a + b, 0).toFixed(0),
      },
      task_ms: busy("TaskDuration"),
      script_ms: busy("ScriptDuration"),
      layout_ms: busy("LayoutDuration"),
      style_ms: busy("RecalcStyleDuration"),
    };
  };
  // The first capture of a fresh browser also pays for what the software GPU compiles on first use
  // (its pipelines for each new way of drawing): the second shows the steady cost.
  const first = await fillOnce(false);
  await waveDrawn(page, 120000).catch(() => {});
  await page.waitForTimeout(1000);
  const fill = await fillOnce(true);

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
          else
            requestAnimationFrame(() =>
              requestAnimationFrame(() => resolve(out)),
            );
        };
        requestAnimationFrame(step);
      }),
    wheelSteps,
  );
  const w1 = await metrics();
  const wheel = await stopRecording(page);
  // The same through Chromium's input: from sending each event to its being handled, as a person's wheel.
  const box = await page.locator(".wf-plot").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + 60);
  if (profile === "wheeltrace") await startTrace(cdp);
  await startRecording(page);
  const roundTrips = [];
  for (let i = 0; i < wheelSteps; i++) {
    const zoom = i % 4 === 3;
    const t = Date.now();
    if (zoom) await page.keyboard.down("Control");
    await page.mouse.wheel(
      zoom ? 0 : i % 40 < 20 ? 60 : -60,
      zoom ? (i % 8 === 3 ? -120 : 120) : 0,
    );
    if (zoom) await page.keyboard.up("Control");
    roundTrips.push(Date.now() - t);
  }
  const input = await stopRecording(page);
  if (profile === "wheeltrace")
    await writeTrace(
      cdp,
      process.env.QUARVEL_BENCH_TRACE ?? "wheel_trace.json",
    );
  if (profile === "wheel") await printProfile(cdp, "the wheel", 40);

  console.log(
    JSON.stringify({
      device,
      samples,
      views,
      first_fill: first,
      fill,
      wheel_events: handled.length,
      wheel_handler_ms: times(handled),
      wheel_gap_ms: times(wheel.frames),
      input_wheel_ms: times(roundTrips),
      input_wheel_gap_ms: times(input.frames),
      wheel_task_ms_per_event: +(
        ((w1.TaskDuration - w0.TaskDuration) * 1000) /
        handled.length
      ).toFixed(1),
      load1: os.loadavg()[0].toFixed(1),
    }),
  );
} finally {
  await stopStack(stack);
}

// What one frame costs Chromium's processes in CPU time, by what changed on screen (a benchmark,
// not a test). With a software GPU (SwiftShader in the tests), any change on screen has the whole
// window composited again, and the GPU process's CPU time per frame shows what each part adds.
// Usage: node bench/browser/frame_cost_bench.mjs path/to/quarvel-server file.quarv [seconds]
// The file: build-release/bench/wave_fixture writes one of 10^8 transitions on 16 channels; the
// server loads it and a page of 1280×720 joins it. Each mode changes one thing in every animation
// frame for `seconds`:
//   idle            nothing;
//   blank page      a 2-px element on an empty page of the same size (the compositor's floor);
//   2-px element    the same over the waveform page;
//   pointer moved   a pointer move over the plot (hover line and readouts: the overlay repainted);
//   traces cleared  one clear of the trace canvas;
//   whole waveform  traces and overlay drawn again at the same view.
// QUARVEL_BENCH_HIDE=selector hides elements first, to see what their layers cost.
import path from "node:path";
import { openPage, presetServer, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { chromiumCpu, cpuPerFrame, loadFixture, percentile as pct, waveDrawn } from "./bench_page.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const fixture = path.resolve(process.argv[3] ?? "wave.quarv");
const seconds = Number(process.argv[4] ?? 3);

/** Runs `kind`'s change in every animation frame for `ms`; the gaps between the frames. */
function changeEachFrame({ kind, ms }) {
  const dot = document.createElement("div");
  dot.style.cssText = "position:fixed;left:0;top:0;width:2px;height:2px;z-index:99";
  document.body.append(dot);
  const plot = document.querySelector(".wf-plot");
  const box = plot?.getBoundingClientRect();
  const gl = document.querySelector(".wf-traces")?.getContext("webgl2");
  const gaps = [];
  let last = performance.now();
  const end = last + ms;
  return new Promise((done) => {
    const tick = (t) => {
      gaps.push(t - last);
      last = t;
      const n = gaps.length;
      if (kind === "blank page" || kind === "2-px element") dot.style.background = n % 2 ? "red" : "blue";
      if (kind === "pointer moved")
        plot.dispatchEvent(new PointerEvent("pointermove", { bubbles: true, clientX: box.left + 100 + (n % 400), clientY: box.top + 120 }));
      if (kind === "traces cleared") {
        gl.clearColor((n % 2) * 0.1, 0, 0, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
      }
      if (kind === "whole waveform") window.__waveRedraw();
      if (t < end) requestAnimationFrame(tick);
      else {
        dot.remove();
        done(gaps.slice(1));
      }
    };
    requestAnimationFrame(tick);
  });
}

const stack = await startStack(binary);
const { site, port, context } = stack;
try {
  const { page: home } = await openPage(context, site.origin, port);
  const wsId = await loadFixture(home, port, fixture);
  const page = await context.newPage();
  await presetServer(page, port);
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.goto(`${site.origin}/?ws=ospreys&attach=${wsId}`);
  await waveDrawn(page, 120000);
  // QUARVEL_BENCH_HIDE=selector hides elements (to see what they cost).
  if (process.env.QUARVEL_BENCH_HIDE) await page.addStyleTag({ content: `${process.env.QUARVEL_BENCH_HIDE} { display: none !important; }` });
  // Only the measured page draws.
  await home.evaluate(() => (document.body.style.display = "none"));
  const blank = await context.newPage();
  await blank.setViewportSize({ width: 1280, height: 720 });
  await page.bringToFront();
  await page.waitForTimeout(500);
  const results = [];
  for (const kind of ["idle", "blank page", "2-px element", "pointer moved", "traces cleared", "whole waveform"]) {
    const on = kind === "blank page" ? blank : page;
    await on.bringToFront();
    const c0 = chromiumCpu();
    const gaps = await on.evaluate(changeEachFrame, { kind, ms: seconds * 1000 });
    const c1 = chromiumCpu();
    results.push({ kind, frames: gaps.length, gap_ms_p50: +pct(gaps, 50).toFixed(1), gap_ms_p95: +pct(gaps, 95).toFixed(1), cpu_ms_per_frame: cpuPerFrame(c0, c1, gaps.length) });
  }
  const load = (await import("node:os")).loadavg()[0].toFixed(1);
  console.log(JSON.stringify({ source: path.basename(fixture), seconds, load1: load, results }, null, 1));
} finally {
  await stopStack(stack);
}

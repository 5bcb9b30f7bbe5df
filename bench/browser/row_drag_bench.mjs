// Frame cost of dragging rows by their headers in headless Chromium (a benchmark, not a test),
// next to the cost of scrolling the same rows vertically.
// Usage: node bench/browser/row_drag_bench.mjs path/to/quarvel-server [ospreyl] [samples] [seconds]
// Two rows are pinned; the drag carries a selected block of three rows up and down over the
// others, the scroll moves the rows under the pinned band with Shift+wheel. Per mode: the gaps
// between animation frames (p50/p95) and the page's main-thread task and script time per frame
// (Chromium's own counters, less sensitive to the machine's load than the gaps).
// QUARVEL_BENCH_UNTHROTTLED=1 lets frames run without waiting for 60 Hz; QUARVEL_BENCH_SHOT=file.png
// takes a screenshot in the middle of the drag; QUARVEL_BENCH_PROFILE=1 prints each mode's CPU
// profile by function.
import path from "node:path";
import { QuarvelServer, freePort, launch, openDemo, openPage, servePage, startCapture } from "../../tests/browser/harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const device = process.argv[3] ?? "ospreyl";
const samples = process.argv[4] ?? "1M";
const seconds = Number(process.argv[5] ?? 6);
const unthrottled = !!process.env.QUARVEL_BENCH_UNTHROTTLED;

const site = await servePage();
const port = await freePort();
const server = new QuarvelServer(binary, port, site.origin);
await server.ready();
const context = await launch(unthrottled ? ["--disable-gpu-vsync", "--disable-frame-rate-limit"] : []);

try {
  const { page } = await openPage(context, site.origin, port);
  await openDemo(page, device);
  await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: 15000 });
  await startCapture(page, samples);
  await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: 600000 });
  await page.waitForFunction(() => window.__waveView && !window.__waveView.approx, null, { timeout: 60000 });
  const headers = page.locator(".wf-header");
  // Pin the first two rows.
  await headers.nth(0).click({ position: { x: 5, y: 10 } });
  await headers.nth(1).click({ modifiers: ["Shift"], position: { x: 5, y: 10 } });
  await headers.nth(1).click({ button: "right", position: { x: 5, y: 10 } });
  await page.locator(".wf-context .wf-menu-item", { hasText: "Pin selection" }).click();
  await page.waitForTimeout(300);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));

  /** Runs `drive` for the benchmark's time and reports the frames it caused. */
  async function measure(name, drive) {
    await page.evaluate(() => {
      window.__frames = [];
      window.__stopFrames = false;
      let last = performance.now();
      const tick = (t) => {
        window.__frames.push(t - last);
        last = t;
        if (!window.__stopFrames) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const profile = !!process.env.QUARVEL_BENCH_PROFILE;
    if (profile) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
      await cdp.send("Profiler.start");
    }
    const m0 = await metrics();
    await drive(Date.now() + seconds * 1000);
    const m1 = await metrics();
    if (profile) printProfile(name, (await cdp.send("Profiler.stop")).profile);
    const frames = (await page.evaluate(() => ((window.__stopFrames = true), window.__frames.slice(1)))).sort((a, b) => a - b);
    const q = (p) => Number(frames[Math.min(frames.length - 1, Math.floor(p * frames.length))].toFixed(2));
    const per = (k) => Number((((m1[k] - m0[k]) * 1000) / frames.length).toFixed(2));
    return { mode: name, frames: frames.length, gap_p50_ms: q(0.5), gap_p95_ms: q(0.95), task_ms_per_frame: per("TaskDuration"), script_ms_per_frame: per("ScriptDuration") };
  }

  function printProfile(name, profile) {
    const self = new Map();
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    profile.samples.forEach((id, i) => {
      const f = byId.get(id).callFrame;
      const key = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
      self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
    });
    console.error(`profile of ${name}:`);
    for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.error(`${ms.toFixed(1).padStart(9)} ms  ${key}`);
  }

  const results = [];
  const plot = await page.locator(".wf-plot").boundingBox();
  results.push(
    await measure("scroll", async (end) => {
      await page.mouse.move(plot.x + plot.width / 2, plot.y + plot.height / 2);
      await page.keyboard.down("Shift");
      for (let i = 0; Date.now() < end; i++) {
        await page.mouse.wheel(0, Math.floor(i / 30) % 2 ? -40 : 40);
        await page.waitForTimeout(16);
      }
      await page.keyboard.up("Shift");
    }),
  );
  await page.evaluate(() => document.querySelector(".wf-headers").dispatchEvent(new WheelEvent("wheel", { deltaY: -100000 })));
  await page.waitForTimeout(300);
  // A block of three selected rows, grabbed by its middle row.
  await headers.nth(4).click({ position: { x: 5, y: 10 } });
  await headers.nth(6).click({ modifiers: ["Shift"], position: { x: 5, y: 10 } });
  const grab = await headers.nth(5).boundingBox();
  results.push(
    await measure("drag", async (end) => {
      const x = grab.x + 5;
      const y0 = grab.y + grab.height / 2;
      await page.mouse.move(x, y0);
      await page.mouse.down();
      let shot = !!process.env.QUARVEL_BENCH_SHOT;
      for (let i = 0; Date.now() < end; i++) {
        // Down three rows and back, a few pixels a move.
        const k = i % 60;
        const dy = (k < 30 ? k : 60 - k) * grab.height * 0.1;
        await page.mouse.move(x, y0 + dy);
        if (shot && k === 20) {
          await page.screenshot({ path: process.env.QUARVEL_BENCH_SHOT });
          shot = false;
        }
        await page.waitForTimeout(16);
      }
      await page.mouse.up();
    }),
  );
  console.log(JSON.stringify({ device, samples, seconds, unthrottled, results }, null, 1));
} finally {
  await context.close();
  await server.stop();
  site.close();
}

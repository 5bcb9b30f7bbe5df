// The waveform's frame times while a marker is carried over a large capture, in headless Chromium
// (a benchmark, not a test).
// Usage: node bench/browser/marker_drag_bench.mjs path/to/quarvel-server file.quarv [seconds]
// The file: build-release/bench/wave_fixture writes one of 10^8 transitions on 16 channels; the server
// loads it and the page joins it. A marker is added from the plot's menu, placed, picked up by a
// Ctrl+click and carried back and forth across the plot, a pointer move per frame. Reported per mode
// (the pointer moved without a marker, then carrying it): the gaps between animation frames
// (p50/p95) and Chromium's main-thread task and script time per frame.
// QUARVEL_BENCH_UNTHROTTLED=1 lets Chromium draw without waiting for the display's 60 Hz, so the
// gaps are what a frame costs rather than that pace. QUARVEL_BENCH_PROFILE=1 prints the page's CPU
// profile of carrying the marker, by function.
import path from "node:path";
import { QuarvelServer, freePort, launch, openPage, presetServer, servePage, socketUrl } from "../../tests/browser/harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const fixture = path.resolve(process.argv[3] ?? "wave.quarv");
const seconds = Number(process.argv[4] ?? 5);
const unthrottled = !!process.env.QUARVEL_BENCH_UNTHROTTLED;

const site = await servePage();
const port = await freePort();
const server = new QuarvelServer(binary, port, site.origin);
await server.ready();
const context = await launch(unthrottled ? ["--disable-gpu-vsync", "--disable-frame-rate-limit"] : []);

/** Loads the file on a connection of its own that stays open; the loaded workspace's id. */
async function loadFixture(page) {
  return page.evaluate(
    async ({ url, file }) => {
      const ws = new WebSocket(url);
      window.__fixtureSocket = ws;
      let id = null;
      const done = new Promise((resolve, reject) => {
        ws.onmessage = (e) => {
          if (typeof e.data !== "string") return;
          const m = JSON.parse(e.data);
          if (m.type === "hello") id = m.workspace_id;
          if (m.type === "io_done" && m.op === "load") (m.error ? reject(new Error(m.error)) : resolve(id));
        };
      });
      await new Promise((r) => (ws.onopen = r));
      ws.send(JSON.stringify({ type: "load_workspace", path: file }));
      return done;
    },
    { url: socketUrl(port), file: fixture },
  );
}

try {
  const { page: home } = await openPage(context, site.origin, port);
  const t0 = Date.now();
  const wsId = await loadFixture(home);
  const page = await context.newPage();
  await presetServer(page, port);
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(`${site.origin}/?ws=ospreys&attach=${wsId}`);
  await page.waitForFunction(() => window.__waveView && !window.__waveView.approx, null, { timeout: 120000 });
  const loadS = (Date.now() - t0) / 1000;
  // The whole capture in view, so that the marker is carried over its transitions.
  await page.locator('button[title="Show the entire acquisition"]').click();
  await page.waitForTimeout(500);
  await page.waitForFunction(() => window.__waveView && !window.__waveView.approx, null, { timeout: 120000 });
  const plot = await page.locator(".wf-plot").boundingBox();
  const headers = await page.locator(".wf-header").evaluateAll((hs) => hs.map((h) => { const b = h.getBoundingClientRect(); return { top: b.top, h: b.height }; }));
  const y = headers[1].top + headers[1].h / 2;
  const x0 = plot.x + 200;
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));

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
    const m0 = await metrics();
    await drive(Date.now() + seconds * 1000);
    const m1 = await metrics();
    const frames = (await page.evaluate(() => ((window.__stopFrames = true), window.__frames.slice(1)))).sort((a, b) => a - b);
    const q = (p) => Number(frames[Math.min(frames.length - 1, Math.floor(p * frames.length))].toFixed(2));
    const per = (k) => Number((((m1[k] - m0[k]) * 1000) / frames.length).toFixed(2));
    return { mode: name, frames: frames.length, gap_p50_ms: q(0.5), gap_p95_ms: q(0.95), task_ms_per_frame: per("TaskDuration"), script_ms_per_frame: per("ScriptDuration") };
  }
  // Back and forth over 800 px of the plot, 8 px a frame.
  const sweep = async (end) => {
    for (let i = 0; Date.now() < end; i++) {
      const k = i % 200;
      await page.mouse.move(x0 + (k < 100 ? k : 200 - k) * 8, y);
      await page.waitForTimeout(16);
    }
  };

  const results = [];
  results.push(await measure("pointer only", sweep));
  await page.mouse.click(x0, y, { button: "right" });
  await page.locator(".wf-context .wf-menu-item", { hasText: "Add marker" }).click();
  await page.mouse.move(x0, y, { steps: 3 });
  await page.mouse.click(x0, y, { modifiers: ["Control"] });
  await page.waitForTimeout(300);
  // Picked up again: it follows the pointer until the next Ctrl+click.
  await page.mouse.click(x0, y, { modifiers: ["Control"] });
  if (process.env.QUARVEL_BENCH_PROFILE) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
  }
  results.push(await measure("marker carried", sweep));
  if (process.env.QUARVEL_BENCH_PROFILE) {
    const { profile } = await cdp.send("Profiler.stop");
    const self = new Map();
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    profile.samples.forEach((id, i) => {
      const f = byId.get(id).callFrame;
      const name = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
      self.set(name, (self.get(name) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
    });
    const total = [...self.values()].reduce((a, b) => a + b, 0);
    console.error(`profile: ${total.toFixed(0)} ms sampled`);
    for (const [name, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.error(`${ms.toFixed(1).padStart(9)} ms  ${name}`);
  }
  await page.mouse.click(x0, y, { modifiers: ["Control"] });
  if (process.env.QUARVEL_BENCH_SHOT) await page.screenshot({ path: process.env.QUARVEL_BENCH_SHOT });
  console.log(JSON.stringify({ source: path.basename(fixture), unthrottled, load_s: loadS, seconds, results }, null, 1));
} finally {
  await context.close();
  await server.stop();
  site.close();
}

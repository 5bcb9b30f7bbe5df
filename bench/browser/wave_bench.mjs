// Scroll and zoom frame times of the waveform in headless Chromium (a benchmark, not a test).
// Usage: node bench/browser/wave_bench.mjs path/to/quarvel-server [device] [samples] [seconds]
import path from "node:path";
import { QuarvelServer, freePort, launch, openPage, servePage } from "../../tests/browser/harness.mjs";
import { PROFILES } from "./profiles.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const device = process.argv[3] ?? "ospreys";
const samples = process.argv[4] ?? "20M";
const seconds = Number(process.argv[5] ?? 10);

const site = await servePage();
const port = await freePort();
const server = new QuarvelServer(binary, port, site.origin);
await server.ready();
const context = await launch();
try {
  const { page } = await openPage(context, site.origin, port);
  await page.getByRole("button", { name: PROFILES[device] }).click();
  await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: 15000 });
  await page.locator(".capture-samples").fill(samples);
  const t0 = Date.now();
  await page.getByRole("button", { name: "Start capture" }).click();
  await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: 600000 });
  const captureS = (Date.now() - t0) / 1000;
  await page.waitForFunction(() => window.__waveView && !window.__waveView.approx, null, { timeout: 60000 });
  const box = await page.locator(".wf-plot").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const before = await page.evaluate(() => window.__waveView.tilesSent);
  // Frame times are the gaps between animation frames while the script scrolls and zooms.
  await page.evaluate(() => {
    window.__frames = [];
    let last = performance.now();
    const tick = (t) => {
      window.__frames.push(t - last);
      last = t;
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const end = Date.now() + seconds * 1000;
  let i = 0;
  while (Date.now() < end) {
    const phase = Math.floor(i / 20) % 4;
    if (phase === 0 || phase === 2) await page.mouse.wheel(0, phase === 0 ? 60 : -60);
    else {
      await page.keyboard.down("Control");
      await page.mouse.wheel(0, phase === 1 ? -120 : 120);
      await page.keyboard.up("Control");
    }
    await page.waitForTimeout(16);
    i++;
  }
  const frames = await page.evaluate(() => {
    window.__stopFrames = true;
    return window.__frames.slice(1);
  });
  const after = await page.evaluate(() => window.__waveView.tilesSent);
  const sorted = [...frames].sort((a, b) => a - b);
  const q = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))].toFixed(2);
  const stats = await page.evaluate(() => window.__tileStats.report());
  console.log(JSON.stringify({
    device,
    samples,
    capture_s: captureS,
    frames: frames.length,
    frame_ms_p50: Number(q(0.5)),
    frame_ms_p95: Number(q(0.95)),
    tiles_per_s: Number(((after - before) / seconds).toFixed(1)),
    tile_rtt_ms: stats.rtt,
    upload_ms: stats.apply,
  }, null, 1));
} finally {
  await context.close();
  await server.stop();
  site.close();
}

// Scroll and zoom frame times of the waveform in headless Chromium (a benchmark, not a test).
// Usage: node bench/browser/wave_bench.mjs path/to/quarvel-server [device] [samples] [seconds]
// QUARVEL_BENCH_PROFILE=1 prints the page's CPU profile by function; =trace writes a
// Chromium trace (GPU process included) to QUARVEL_BENCH_TRACE.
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
  // QUARVEL_BENCH_PROFILE=1: a CPU profile of the scripted part, summed by function.
  const cdp = process.env.QUARVEL_BENCH_PROFILE ? await context.newCDPSession(page) : null;
  if (cdp && process.env.QUARVEL_BENCH_PROFILE === "trace") {
    await cdp.send("Tracing.start", { categories: "gpu,cc,viz,blink,v8,toplevel,disabled-by-default-gpu.service,benchmark", transferMode: "ReturnAsStream" });
  } else if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
  }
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
  if (cdp && process.env.QUARVEL_BENCH_PROFILE === "trace") {
    const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
    await cdp.send("Tracing.end");
    const { stream } = await done;
    let text = "";
    for (;;) {
      const c = await cdp.send("IO.read", { handle: stream });
      text += c.data;
      if (c.eof) break;
    }
    const fs = await import("node:fs");
    fs.writeFileSync(process.env.QUARVEL_BENCH_TRACE ?? "wave_trace.json", text);
  } else if (cdp) {
    const { profile } = await cdp.send("Profiler.stop");
    const self = new Map();
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    const dt = profile.timeDeltas;
    profile.samples.forEach((id, i) => {
      const n = byId.get(id);
      const f = n.callFrame;
      const name = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
      self.set(name, (self.get(name) ?? 0) + (dt[i] ?? 0) / 1000);
    });
    const total = [...self.values()].reduce((a, b) => a + b, 0);
    console.error(`profile: ${total.toFixed(0)} ms sampled`);
    for (const [name, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.error(`${ms.toFixed(1).padStart(9)} ms  ${name}`);
  }
  // First frame of the capture opened anew: a page joining it from the URL, `hello` to the first frame with data.
  const wsId = await page.evaluate(async (port) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}`);
    const got = new Promise((r) => (ws.onmessage = (e) => typeof e.data === "string" && JSON.parse(e.data).type === "workspaces" && r(JSON.parse(e.data))));
    await new Promise((r) => (ws.onopen = r));
    ws.send(JSON.stringify({ type: "workspace_list", id: 1 }));
    const m = await got;
    ws.close();
    return m.workspaces[0].workspace_id;
  }, port);
  const second = await context.newPage();
  await second.addInitScript((p) => localStorage.setItem("quarvel.settings.serverPort", String(p)), port);
  await second.setViewportSize(page.viewportSize());
  await second.goto(`${site.origin}/?ws=${device}&attach=${wsId}`);
  await second.waitForFunction(() => window.__tileStats?.firstFrame.frame > 0, null, { timeout: 30000 });
  const ff = await second.evaluate(() => window.__tileStats.firstFrame);
  await second.close();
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
    first_frame_ms: Number((ff.frame - ff.hello).toFixed(1)),
    tiles_per_s: Number(((after - before) / seconds).toFixed(1)),
    tile_rtt_ms: stats.rtt,
    upload_ms: stats.apply,
  }, null, 1));
} finally {
  await context.close();
  await server.stop();
  site.close();
}

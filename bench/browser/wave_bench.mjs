// Scroll and zoom frame times of the waveform in headless Chromium (a benchmark, not a test).
// Usage: node bench/browser/wave_bench.mjs path/to/quarvel-server [device | file.quarv] [samples] [seconds]
// A device: the page captures `samples` on that demo device. A .quarv file (build-release/bench/wave_fixture
// writes one of 10^8 transitions on 16 channels): the server loads it and the page joins it.
// QUARVEL_BENCH_UNTHROTTLED=1 lets Chromium draw without waiting for the display's 60 Hz, and the
// waveform draws its traces and overlay once in every animation frame, so the gaps between frames are
// what a frame costs: a page that draws nothing new gets its animation frames at 60 Hz even so,
// and the gaps would show that pace instead (`idle_frame_ms_p50`, the same page left alone).
// The moves go to Chromium's input once every 16 ms without waiting for each to be handled, as a
// device sends them; QUARVEL_BENCH_DRIVE=awaited sends each through Playwright's mouse and waits
// 16 ms after it was handled, which paces the moves to one every third frame (50 ms).
// QUARVEL_BENCH_PROFILE=1 prints the page's CPU profile by function; =trace writes a Chromium trace (GPU process included) to QUARVEL_BENCH_TRACE.
import path from "node:path";
import { openDemo, openPage, presetServer, socketUrl, startCapture, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { chromiumCpu, countGlDraws, cpuPerFrame, loadFixture, pacedInput, panZoomEvent, panZoomStep, percentile as pct, printProfile, startProfile, startTrace, waveDrawn, writeTrace } from "./bench_page.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const source = process.argv[3] ?? "ospreys";
const fixture = source.endsWith(".quarv") ? path.resolve(source) : null;
const device = fixture ? "ospreys" : source;
const samples = process.argv[4] ?? "20M";
const seconds = Number(process.argv[5] ?? 10);
const unthrottled = !!process.env.QUARVEL_BENCH_UNTHROTTLED;
const drive = process.env.QUARVEL_BENCH_DRIVE ?? "paced";

const stack = await startStack(binary, {}, unthrottled ? ["--disable-gpu-vsync", "--disable-frame-rate-limit"] : []);
const { site, port, context } = stack;

/** A page joining workspace `id` from its URL, as a view window or a reopened tab does. */
async function attachPage(id) {
  const p = await context.newPage();
  await presetServer(p, port);
  await p.setViewportSize({ width: 1280, height: 720 });
  await countGlDraws(p);
  await p.goto(`${site.origin}/?ws=${device}&attach=${id}`);
  return p;
}

try {
  const { page: home } = await openPage(context, site.origin, port);
  let page = home;
  let wsId = null;
  const t0 = Date.now();
  if (fixture) {
    wsId = await loadFixture(home, port, fixture);
    page = await attachPage(wsId);
  } else {
    await openDemo(page, device);
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: 15000 });
    await startCapture(page, samples);
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: 600000 });
  }
  const captureS = (Date.now() - t0) / 1000;
  await waveDrawn(page);
  // QUARVEL_BENCH_HIDE=selector hides elements (to see what they cost).
  if (process.env.QUARVEL_BENCH_HIDE) await page.addStyleTag({ content: `${process.env.QUARVEL_BENCH_HIDE} { display: none !important; }` });
  const box = await page.locator(".wf-plot").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const before = await page.evaluate(() => window.__waveView.tilesSent);
  const bareBefore = await page.evaluate(() => window.__waveView.bareFrames);
  // QUARVEL_BENCH_PROFILE=1: a CPU profile of the scripted part, summed by function.
  const cdp = process.env.QUARVEL_BENCH_PROFILE ? await context.newCDPSession(page) : null;
  const pacedCdp = cdp ?? (await context.newCDPSession(page));
  if (cdp && process.env.QUARVEL_BENCH_PROFILE === "trace") await startTrace(cdp);
  else if (cdp) await startProfile(cdp);
  // Frame times are the gaps between animation frames while the script scrolls and zooms.
  const idle = await page.evaluate(async () => {
    const gaps = [];
    let last = performance.now();
    await new Promise((done) => {
      const tick = (t) => {
        gaps.push(t - last);
        last = t;
        if (gaps.length < 120) requestAnimationFrame(tick);
        else done();
      };
      requestAnimationFrame(tick);
    });
    gaps.sort((a, b) => a - b);
    return gaps[60];
  });
  await page.evaluate((redraw) => {
    window.__frames = [];
    // The gaps between frames in which the traces were drawn: a page that waits for the GPU to
    // finish a frame before it draws the next has animation frames that draw nothing.
    window.__drawnGaps = [];
    let last = performance.now();
    let seen = window.__glCalls;
    let lastDrawn = last;
    const tick = (t) => {
      window.__frames.push(t - last);
      last = t;
      const n = window.__glCalls;
      if (n !== seen) {
        window.__drawnGaps.push(t - lastDrawn);
        seen = n;
        lastDrawn = t;
      }
      // Once a frame: a page without the deferred form draws here and again in its own frame.
      if (redraw) (window.__waveRedrawNext ?? window.__waveRedraw)();
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }, unthrottled);
  const end = Date.now() + seconds * 1000;
  let moves = 0;
  const cpu0 = chromiumCpu();
  if (drive === "paced") moves = await pacedInput(pacedCdp, end, (i) => panZoomEvent(i, box.x + box.width / 2, box.y + box.height / 2));
  else for (; Date.now() < end; moves++) await panZoomStep(page, moves);
  const cpu1 = chromiumCpu();
  if (process.env.QUARVEL_BENCH_SHOT) await page.screenshot({ path: process.env.QUARVEL_BENCH_SHOT });
  const frames = await page.evaluate(() => {
    window.__stopFrames = true;
    return window.__frames.slice(1);
  });
  const drawn = await page.evaluate(() => window.__drawnGaps.slice(1));
  const after = await page.evaluate(() => window.__waveView.tilesSent);
  // What one frame of traces costs the GPU at the last view, without the compositor: a draw and a
  // one-pixel read, which waits until the rasteriser has finished it.
  const drawSync = await page.evaluate(() => {
    const gl = document.querySelector(".wf-traces").getContext("webgl2");
    const px = new Uint8Array(4);
    const t = [];
    for (let i = 0; i < 60; i++) {
      const t0 = performance.now();
      window.__waveRedraw();
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      t.push(performance.now() - t0);
    }
    t.sort((a, b) => a - b);
    return { p50: t[30], p95: t[57] };
  });
  const bare = (await page.evaluate(() => window.__waveView.bareFrames)) - bareBefore;
  if (cdp && process.env.QUARVEL_BENCH_PROFILE === "trace") await writeTrace(cdp, process.env.QUARVEL_BENCH_TRACE ?? "wave_trace.json");
  else if (cdp) await printProfile(cdp, "the scripted part", 25);
  // First frame of the capture opened anew: a page joining it from the URL, `hello` to the first frame with data.
  if (wsId === null)
    wsId = await page.evaluate(async (url) => {
      const ws = new WebSocket(url);
      const got = new Promise((r) => (ws.onmessage = (e) => typeof e.data === "string" && JSON.parse(e.data).type === "workspaces" && r(JSON.parse(e.data))));
      await new Promise((r) => (ws.onopen = r));
      ws.send(JSON.stringify({ type: "workspace_list", id: 1 }));
      const m = await got;
      ws.close();
      return m.workspaces[0].workspace_id;
    }, socketUrl(port));
  const firsts = [];
  for (let n = 0; n < Number(process.env.QUARVEL_BENCH_OPENS ?? 3); n++) {
    const second = await attachPage(wsId);
    await second.waitForFunction(() => window.__tileStats?.firstFrame.frame > 0, null, { timeout: 30000 });
    const ff = await second.evaluate(() => window.__tileStats.firstFrame);
    firsts.push({
      frame_ms: Number((ff.frame - ff.hello).toFixed(1)),
      first_tile_sent_ms: Number((ff.tileSent - ff.hello).toFixed(1)),
      first_answer_ms: Number((ff.tileAnswer - ff.hello).toFixed(1)),
    });
    await second.close();
  }
  // The machine's own floor: a page that only clears a WebGL canvas of the plot's size a frame.
  const blank = await context.newPage();
  await blank.setViewportSize({ width: 1280, height: 720 });
  const floor = await blank.evaluate(async ({ w, h }) => {
    const c = document.createElement("canvas");
    c.width = w;
    c.height = h;
    document.body.append(c);
    const gl = c.getContext("webgl2");
    const gaps = [];
    let last = performance.now();
    await new Promise((done) => {
      const tick = (t) => {
        gaps.push(t - last);
        last = t;
        gl.clearColor(gaps.length % 2, 0, 0, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        if (gaps.length < 300) requestAnimationFrame(tick);
        else done();
      };
      requestAnimationFrame(tick);
    });
    gaps.sort((a, b) => a - b);
    return { p50: gaps[150], p95: gaps[285] };
  }, { w: Math.round(box.width), h: Math.round(box.height) });
  await blank.close();
  const sorted = [...frames].sort((a, b) => a - b);
  const q = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))].toFixed(2);
  const stats = await page.evaluate(() => window.__tileStats.report());
  console.log(JSON.stringify({
    source: fixture ? path.basename(fixture) : device,
    samples: fixture ? undefined : samples,
    unthrottled,
    drive,
    moves_per_s: Number((moves / seconds).toFixed(1)),
    capture_s: captureS,
    frames: frames.length,
    frame_ms_p50: Number(q(0.5)),
    frame_ms_p95: Number(q(0.95)),
    frame_ms_max: Number(sorted[sorted.length - 1].toFixed(2)),
    frames_over_100_ms: sorted.filter((f) => f > 100).length,
    drawn_frames: drawn.length,
    drawn_gap_ms_p50: Number(pct(drawn, 50).toFixed(2)),
    drawn_gap_ms_p95: Number(pct(drawn, 95).toFixed(2)),
    drawn_gap_ms_max: Number(Math.max(...drawn).toFixed(2)),
    cpu_ms_per_drawn_frame: cpuPerFrame(cpu0, cpu1, drawn.length),
    idle_frame_ms_p50: Number(idle.toFixed(2)),
    floor_frame_ms_p50: Number(floor.p50.toFixed(2)),
    floor_frame_ms_p95: Number(floor.p95.toFixed(2)),
    frames_without_data: bare,
    draw_sync_ms_p50: Number(drawSync.p50.toFixed(2)),
    draw_sync_ms_p95: Number(drawSync.p95.toFixed(2)),
    first_frame_ms: firsts.map((f) => f.frame_ms),
    first_frame: firsts,
    tiles_per_s: Number(((after - before) / seconds).toFixed(1)),
    tile_rtt_ms: stats.rtt,
    upload_ms: stats.apply,
  }, null, 1));
} finally {
  await stopStack(stack);
}

// Frame times of the waveform while a decoder decodes, and how often the
// Protocols card's progress moves (a benchmark, not a test).
// Usage: node bench/browser/decode_bench.mjs path/to/quarvel-server [device | file.quarv] [samples] [seconds]
// A device: the page captures `samples` on that demo device. A .quarv file (build-release/bench/wave_fixture
// writes one of 10^8 transitions on 16 channels): the server loads it and the page joins it.
// The UART test script is added through the add-script dialog on channel 0; while it decodes the
// script pans and zooms the view. Prints the frame gaps (p50/p95), the longest time the card's
// progress stood still and the decode time. The decoder is relaunched until `seconds` are over;
// the same moves without a decoder give the baseline.
import path from "node:path";
import { QuarvelServer, freePort, launch, openPage, presetServer, repo, servePage, socketUrl, startCapture } from "../../tests/browser/harness.mjs";
import { PROFILES } from "./profiles.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const source = process.argv[3] ?? "egret";
const fixture = source.endsWith(".quarv") ? path.resolve(source) : null;
const device = fixture ? "ospreys" : source;
const samples = process.argv[4] ?? "20M";
const seconds = Number(process.argv[5] ?? 30);

const site = await servePage();
const port = await freePort();
const server = new QuarvelServer(binary, port, site.origin, { QUARVEL_SCRIPTS_DIR: path.join(repo, "tests", "scripts") });
await server.ready();
const context = await launch();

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

const pct = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
};

try {
  const { page: home } = await openPage(context, site.origin, port);
  let page = home;
  if (fixture) {
    const id = await loadFixture(home);
    page = await context.newPage();
    await presetServer(page, port);
    await page.goto(`${site.origin}/?ws=${device}&attach=${id}`);
  } else {
    await page.getByRole("button", { name: PROFILES[device] }).click();
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: 15000 });
    await startCapture(page, samples);
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: 600000 });
  }
  await page.waitForFunction(() => window.__waveView && !window.__waveView.approx, null, { timeout: 120000 });

  await page.locator(".proto-card").getByRole("button", { name: "+ Add new…" }).click();
  const dialog = page.getByRole("dialog", { name: "Add new protocol" });
  await dialog.locator(".protoadd-search").fill("uart.js");
  await dialog.locator(".protoadd-item").first().dblclick();
  const form = page.getByRole("dialog", { name: "uart.js configuration" });
  await form.locator(".gui-form").waitFor();
  const box = await page.locator(".wf-plot").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  let i = 0;
  /** Pans and zooms for a moment: the view stays over the data. */
  const move = async () => {
    const phase = Math.floor(i / 20) % 4;
    if (phase === 1 || phase === 2) await page.mouse.wheel(0, phase === 1 ? 60 : -60);
    else {
      await page.keyboard.down("Control");
      await page.mouse.wheel(0, phase === 0 ? -120 : 120);
      await page.keyboard.up("Control");
    }
    await page.waitForTimeout(16);
    i++;
  };
  /** Frame gaps while `running` holds, and the card's moves (text or bar) meanwhile. */
  const startRecording = () =>
    page.evaluate(() => {
      window.__moves = [];
      window.__frames = [];
      window.__stopFrames = false;
      const card = document.querySelector(".proto-card");
      window.__observer?.disconnect();
      window.__observer = new MutationObserver(() => window.__moves.push(performance.now()));
      window.__observer.observe(card, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["style"] });
      let last = performance.now();
      const tick = (t) => {
        window.__frames.push(t - last);
        last = t;
        if (!window.__stopFrames) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
  const stopRecording = () =>
    page.evaluate(() => {
      window.__stopFrames = true;
      window.__observer?.disconnect();
      return { frames: window.__frames.slice(1), moves: window.__moves };
    });

  // The same moves without a decoder, for comparison.
  await startRecording();
  const idleEnd = Date.now() + Math.min(10, seconds / 3) * 1000;
  while (Date.now() < idleEnd) await move();
  const idle = (await stopRecording()).frames;

  // QUARVEL_BENCH_PROFILE=1: the page's CPU profile while decoding, by function.
  const cdp = process.env.QUARVEL_BENCH_PROFILE ? await context.newCDPSession(page) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
  }
  const frames = [];
  const stills = [];
  const decodeTimes = [];
  const end = Date.now() + seconds * 1000;
  let first = true;
  while (Date.now() < end) {
    await startRecording();
    const t0 = Date.now();
    if (first) await form.getByRole("button", { name: "Add" }).click();
    else await page.locator(".proto-card .proto-relaunch").click();
    first = false;
    await page.locator(".proto-card .proto-stop").waitFor({ timeout: 5000 }).catch(() => {});
    while ((await page.locator(".proto-card .proto-relaunch").count()) === 0 && Date.now() < end + 60000) await move();
    decodeTimes.push((Date.now() - t0) / 1000);
    const r = await stopRecording();
    frames.push(...r.frames);
    r.moves.slice(1).forEach((t, k) => stills.push(t - r.moves[k]));
  }
  if (cdp) {
    const { profile } = await cdp.send("Profiler.stop");
    const self = new Map();
    const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    profile.samples.forEach((id, k) => {
      const n = byId.get(id);
      const key = `${n.callFrame.functionName || "(anonymous)"} ${path.basename(n.callFrame.url)}:${n.callFrame.lineNumber}`;
      self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[k] ?? 0) / 1000);
    });
    for (const [k, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`${ms.toFixed(0).padStart(7)} ms  ${k}`);
  }
  console.log(
    `decode_bench ${fixture ? path.basename(fixture) : device + " " + samples}: ${decodeTimes.length} decodes of ` +
      `${pct(decodeTimes, 50).toFixed(1)} s (median); frames while decoding ${frames.length}, p50 ${pct(frames, 50).toFixed(1)} ms, ` +
      `p95 ${pct(frames, 95).toFixed(1)} ms; without a decoder p50 ${pct(idle, 50).toFixed(1)} ms, p95 ${pct(idle, 95).toFixed(1)} ms; ` +
      `card progress still at most ${stills.length ? Math.max(...stills).toFixed(0) : "-"} ms (p95 ${pct(stills, 95).toFixed(0)} ms)`,
  );
} finally {
  await context.close();
  await server.stop();
  site.close();
}

// Frame times of the waveform while a decoder decodes, and how often the
// Protocols card's progress moves (a benchmark, not a test).
// Usage: node bench/browser/decode_bench.mjs path/to/quarvel-server [device | file.quarv] [samples] [seconds]
// A device: the page captures `samples` on that demo device. A .quarv file (build/bench/wave_fixture
// writes one of 10^8 transitions on 16 channels): the server loads it and the page joins it.
// The UART test script is added through the add-script dialog on channel 0; while it decodes the
// script pans and zooms the view. Prints the frame gaps (p50/p95), the longest time the card's
// progress stood still and the decode time.
import path from "node:path";
import { QuarvelServer, freePort, launch, openPage, presetServer, repo, servePage, socketUrl } from "../../tests/browser/harness.mjs";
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
    await page.locator(".capture-samples").fill(samples);
    await page.getByRole("button", { name: "Start capture" }).click();
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: 600000 });
  }
  await page.waitForFunction(() => window.__waveView && !window.__waveView.approx, null, { timeout: 120000 });

  await page.locator(".proto-card").getByRole("button", { name: "+ Add new…" }).click();
  const dialog = page.getByRole("dialog", { name: "Add new protocol" });
  await dialog.locator(".protoadd-search").fill("uart.js");
  await dialog.locator(".protoadd-item").first().dblclick();
  const form = page.getByRole("dialog", { name: "uart.js configuration" });
  await form.locator(".gui-form").waitFor();
  // Every change of the card's progress text or bar, with its time.
  await page.evaluate(() => {
    window.__moves = [];
    const card = document.querySelector(".proto-card");
    new MutationObserver(() => window.__moves.push(performance.now())).observe(card, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["style"] });
    window.__frames = [];
    let last = performance.now();
    const tick = (t) => {
      window.__frames.push(t - last);
      last = t;
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const t0 = Date.now();
  await form.getByRole("button", { name: "Add" }).click();
  const box = await page.locator(".wf-plot").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const end = Date.now() + seconds * 1000;
  let i = 0;
  let decodeS = null;
  while (Date.now() < end) {
    const phase = Math.floor(i / 20) % 4;
    if (phase === 1 || phase === 2) await page.mouse.wheel(0, phase === 1 ? 60 : -60);
    else {
      await page.keyboard.down("Control");
      await page.mouse.wheel(0, phase === 0 ? -120 : 120);
      await page.keyboard.up("Control");
    }
    await page.waitForTimeout(16);
    i++;
    if (decodeS === null && (await page.locator(".proto-card .proto-relaunch").count()) > 0) {
      decodeS = (Date.now() - t0) / 1000;
      break;
    }
  }
  const { frames, moves } = await page.evaluate(() => {
    window.__stopFrames = true;
    return { frames: window.__frames.slice(1), moves: window.__moves };
  });
  const gaps = moves.slice(1).map((t, k) => t - moves[k]);
  console.log(
    `decode_bench ${fixture ? path.basename(fixture) : device + " " + samples}: frames ${frames.length}, ` +
      `p50 ${pct(frames, 50).toFixed(1)} ms, p95 ${pct(frames, 95).toFixed(1)} ms; progress moves ${moves.length}, ` +
      `longest still ${gaps.length ? Math.max(...gaps).toFixed(0) : "-"} ms; decode ${decodeS === null ? `> ${seconds}` : decodeS.toFixed(1)} s`,
  );
} finally {
  await context.close();
  await server.stop();
  site.close();
}

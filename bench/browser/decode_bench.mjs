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
import { openDemo, openPage, presetServer, repo, startCapture, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { loadFixture, panZoomStep, percentile as pct, printProfile, startFrames, startProfile, waveDrawn } from "./bench_page.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const source = process.argv[3] ?? "egret";
const fixture = source.endsWith(".quarv") ? path.resolve(source) : null;
const device = fixture ? "ospreys" : source;
const samples = process.argv[4] ?? "20M";
const seconds = Number(process.argv[5] ?? 30);

const stack = await startStack(binary, { QUARVEL_SCRIPTS_DIR: path.join(repo, "tests", "scripts") });
const { site, port, context } = stack;

try {
  const { page: home } = await openPage(context, site.origin, port);
  let page = home;
  if (fixture) {
    const id = await loadFixture(home, port, fixture);
    page = await context.newPage();
    await presetServer(page, port);
    await page.goto(`${site.origin}/?ws=${device}&attach=${id}`);
  } else {
    await openDemo(page, device);
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: 15000 });
    await startCapture(page, samples);
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: 600000 });
  }
  await waveDrawn(page, 120000);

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
  const move = () => panZoomStep(page, i++);
  /** Frame gaps while `running` holds, and the card's moves (text or bar) meanwhile. */
  const startRecording = async () => {
    await page.evaluate(() => {
      window.__moves = [];
      const card = document.querySelector(".proto-card");
      window.__observer?.disconnect();
      window.__observer = new MutationObserver(() => window.__moves.push(performance.now()));
      window.__observer.observe(card, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["style"] });
    });
    await startFrames(page);
  };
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
  if (cdp) await startProfile(cdp);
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
  if (cdp) await printProfile(cdp, "decoding");
  console.log(
    `decode_bench ${fixture ? path.basename(fixture) : device + " " + samples}: ${decodeTimes.length} decodes of ` +
      `${pct(decodeTimes, 50).toFixed(1)} s (median); frames while decoding ${frames.length}, p50 ${pct(frames, 50).toFixed(1)} ms, ` +
      `p95 ${pct(frames, 95).toFixed(1)} ms; without a decoder p50 ${pct(idle, 50).toFixed(1)} ms, p95 ${pct(idle, 95).toFixed(1)} ms; ` +
      `card progress still at most ${stills.length ? Math.max(...stills).toFixed(0) : "-"} ms (p95 ${pct(stills, 95).toFixed(0)} ms)`,
  );
} finally {
  await stopStack(stack);
}

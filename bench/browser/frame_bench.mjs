// Tab switching and tear-off drags of the page's frame in headless Chromium (a benchmark, not a test).
// Usage: node bench/browser/frame_bench.mjs path/to/quarvel-server [tabs] [samples] [switches]
// Opens `tabs` demo workspaces, captures `samples` in each, then clicks between them: the figure is
// the time from the click to the end of the first animation frame in which the new tab's waveform
// drew (p50, p95, max). Then a view is torn off the bottom panel into a popup while the waveform
// keeps drawing, re-dock drags are sent from the popup, and the view docks back: the figures are the
// main window's frames during that, all of them and those that began once the popup showed.
// QUARVEL_BENCH_PROFILE=1 prints the main window's CPU profile of the tear-off by function; =trace
// writes a Chromium trace of it (GPU process included) to QUARVEL_BENCH_TRACE.
import path from "node:path";
import { openPage, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { capturedDemo, percentile as pct, printProfile, startProfile, startTrace, writeTrace } from "./bench_page.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const tabs = Number(process.argv[3] ?? 8);
const samples = process.argv[4] ?? "1M";
const switches = Number(process.argv[5] ?? 60);
const DEVICES = ["egret", "plover", "ospreys", "heron", "curlew-4", "egret-x", "ospreym", "heron-x"];

const stack = await startStack(binary);
const { site, port, context } = stack;

try {
  const { page } = await openPage(context, site.origin, port);
  for (let i = 0; i < tabs; i++) {
    if (i > 0) await page.locator(".new-tab").click();
    await capturedDemo(page, DEVICES[i % DEVICES.length], samples);
  }
  const ids = await page.locator(".tab").evaluateAll((els) => els.map((e) => e.dataset.wsid));
  // One warm round, then the measured switches.
  const times = [];
  for (let n = 0; n < switches + ids.length; n++) {
    const id = ids[n % ids.length];
    const ms = await page.evaluate(
      (id) =>
        new Promise((resolve) => {
          const tab = document.querySelector(`.tab[data-wsid="${id}"]`);
          window.__waveView = null;
          const t0 = performance.now();
          tab.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
          window.dispatchEvent(new PointerEvent("pointerup", { bubbles: true, button: 0 }));
          const wait = () =>
            requestAnimationFrame(() => {
              if (window.__waveView && document.querySelector(".main-row")?.dataset.wsid === id) resolve(performance.now() - t0);
              else wait();
            });
          wait();
        }),
      id,
    );
    if (n >= ids.length) times.push(ms);
    await page.waitForTimeout(30);
  }

  // Tear-off and re-dock while the waveform pans, frame by frame.
  await page.locator('.views-card [data-view="hex"]').click();
  const tab = page.locator('.bottom-tab[data-view="hex"]');
  await tab.waitFor();
  await page.evaluate(() => {
    window.__frames = [];
    window.__frameEnds = [];
    let last = performance.now();
    const plot = document.querySelector(".wf-plot");
    const r = plot.getBoundingClientRect();
    let x = 0;
    const tick = (t) => {
      window.__frames.push(t - last);
      window.__frameEnds.push(t);
      last = t;
      // Keep the waveform drawing: a wheel pan every frame.
      plot.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, deltaX: 40, clientX: r.left + 100 + (x++ % 50), clientY: r.top + 60 }));
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  // QUARVEL_BENCH_PROFILE=1: the main window's CPU profile of the tear-off and re-dock, by function.
  const profile = process.env.QUARVEL_BENCH_PROFILE;
  const cdp = profile ? await context.newCDPSession(page) : null;
  if (profile === "trace") await startTrace(cdp);
  else if (cdp) await startProfile(cdp);
  const box = await tab.boundingBox();
  const popupSeen = context.waitForEvent("page");
  await page.mouse.move(box.x + 10, box.y + 8);
  await page.mouse.down();
  await page.mouse.move(box.x + 80, box.y - 80, { steps: 10 });
  await page.mouse.up();
  const popup = await popupSeen;
  await popup.locator(".view-window-title").waitFor({ timeout: 30000 });
  // The main window's clock when the popup showed: its frames from then on are counted apart.
  const shownAt = await page.evaluate(() => performance.now());
  const wsId = Number(new URL(popup.url()).searchParams.get("attach"));
  await popup.evaluate(async (wsId) => {
    const c = new BroadcastChannel("quarvel-view-link");
    for (let i = 0; i < 40; i++) {
      c.postMessage({ wsId, from: "bench", redockDrag: { view: "hex", zone: i % 2 ? "right" : "bottom", rightW: 400, bottomH: 240 } });
      await new Promise((r) => setTimeout(r, 90));
    }
  }, wsId);
  await popup.getByTitle(/Dock this view back/).click();
  await page.locator('.bottom-tab[data-view="hex"]').waitFor({ timeout: 10000 });
  await page.waitForTimeout(300);
  const { frames, afterShown } = await page.evaluate((shownAt) => {
    window.__stopFrames = true;
    const frames = window.__frames.slice(2);
    const ends = window.__frameEnds.slice(2);
    return { frames, afterShown: frames.filter((_, i) => ends[i] - frames[i] >= shownAt) };
  }, shownAt);
  if (profile === "trace") await writeTrace(cdp, process.env.QUARVEL_BENCH_TRACE ?? "tearoff_trace.json");
  else if (cdp) await printProfile(cdp, "the tear-off and re-dock", 30);
  const load = (await import("node:os")).loadavg()[0].toFixed(1);
  console.log(
    JSON.stringify({
      tabs,
      samples,
      switches: times.length,
      switch_ms: { p50: +pct(times, 50).toFixed(1), p95: +pct(times, 95).toFixed(1), max: +Math.max(...times).toFixed(1) },
      tearoff_frames: frames.length,
      tearoff_frame_ms: { p95: +pct(frames, 95).toFixed(1), max: +Math.max(...frames).toFixed(1), over33: frames.filter((f) => f > 33).length },
      after_shown_frames: afterShown.length,
      after_shown_frame_ms: { p95: +pct(afterShown, 95).toFixed(1), max: +Math.max(...afterShown).toFixed(1), over33: afterShown.filter((f) => f > 33).length },
      load1: load,
    }),
  );
} finally {
  await stopStack(stack);
}

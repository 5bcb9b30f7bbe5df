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
import { openPage, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { capturedDemo, frameMeter, printProfile, startProfile } from "./bench_page.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const device = process.argv[3] ?? "ospreyl";
const samples = process.argv[4] ?? "1M";
const seconds = Number(process.argv[5] ?? 6);
const unthrottled = !!process.env.QUARVEL_BENCH_UNTHROTTLED;

const stack = await startStack(binary, {}, unthrottled ? ["--disable-gpu-vsync", "--disable-frame-rate-limit"] : []);
const { site, port, context } = stack;

try {
  const { page } = await openPage(context, site.origin, port);
  await capturedDemo(page, device, samples);
  const headers = page.locator(".wf-header");
  // Pin the first two rows.
  await headers.nth(0).click({ position: { x: 5, y: 10 } });
  await headers.nth(1).click({ modifiers: ["Shift"], position: { x: 5, y: 10 } });
  await headers.nth(1).click({ button: "right", position: { x: 5, y: 10 } });
  await page.locator(".wf-context .wf-menu-item", { hasText: "Pin selection" }).click();
  await page.waitForTimeout(300);
  const meter = await frameMeter(context, page, seconds);
  const profile = !!process.env.QUARVEL_BENCH_PROFILE;
  /** Runs `drive` for the benchmark's time and reports the frames it caused. */
  const measure = (name, drive) =>
    meter.measure(name, async (end) => {
      if (profile) await startProfile(meter.cdp);
      await drive(end);
      if (profile) await printProfile(meter.cdp, name);
    });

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
  await stopStack(stack);
}

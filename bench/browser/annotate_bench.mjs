// Frame cost of the waveform's editing previews in headless Chromium (a benchmark, not a test):
// a measure whose second point is wanted following the pointer across channels (the dashed
// preview in its lane, next to a set of placed measures), and an overlay stroke being drawn
// (the stroke and the pending ones with their connectors). Per mode: the gaps between
// animation frames (p50/p95) and Chromium's main-thread task and script time per frame.
// Usage: node bench/browser/annotate_bench.mjs path/to/quarvel-server [device] [samples] [seconds] [measures]
import path from "node:path";
import { openPage, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { capturedDemo, frameMeter } from "./bench_page.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const device = process.argv[3] ?? "egret";
const samples = process.argv[4] ?? "2M";
const seconds = Number(process.argv[5] ?? 5);
const placed = Number(process.argv[6] ?? 20);

const stack = await startStack(binary);
const { site, port, context } = stack;

try {
  const { page } = await openPage(context, site.origin, port);
  await page.setViewportSize({ width: 1400, height: 900 });
  await capturedDemo(page, device, samples);
  const plot = await page.locator(".wf-plot").boundingBox();
  // The middle of a row's signal band as laid out now: rows grow by their measure lanes, below the band.
  const bands = () =>
    page.locator(".wf-header").evaluateAll((hs) =>
      hs.map((h) => {
        const b = h.getBoundingClientRect();
        return { top: b.top, h: b.height - parseFloat(getComputedStyle(h).paddingBottom || "0") };
      }),
    );
  // Rows grown by many lanes push the others below the plot: Shift+wheel scrolls a row's band into view first.
  const rowsTop = plot.y + 34 + 10;
  const rowsBottom = plot.y + plot.height - 40 - 10;
  const band = async (i) => {
    let b = (await bands())[i];
    const off = b.top < rowsTop ? b.top - rowsTop : b.top + b.h > rowsBottom ? Math.min(b.top - rowsTop, b.top + b.h - rowsBottom) : 0;
    if (off) {
      await page.mouse.move(plot.x + plot.width / 2, (rowsTop + rowsBottom) / 2);
      await page.keyboard.down("Shift");
      await page.mouse.wheel(0, off);
      await page.keyboard.up("Shift");
      await page.waitForTimeout(50);
      b = (await bands())[i];
    }
    return b;
  };
  const rowY = async (i) => {
    const b = await band(i);
    return b.top + b.h / 2;
  };
  const { measure } = await frameMeter(context, page, seconds);

  const card = async (title, entry) => {
    const head = page.locator(".dock-card-head", { hasText: title });
    if (!(await page.locator(".dock-entry", { hasText: entry }).isVisible())) await head.click();
    await page.locator(".dock-entry", { hasText: entry }).click();
  };
  // Overlapping measures on the first rows, so the preview has lanes to find its place among.
  for (let i = 0; i < placed; i++) {
    await card("Annotations", "Add standard measure");
    const row = i % 3;
    await page.mouse.click(plot.x + 100 + ((i * 37) % 600), await rowY(row), { modifiers: ["Control"] });
    await page.mouse.click(plot.x + 500 + ((i * 53) % 600), await rowY(row), { modifiers: ["Control"] });
  }
  await page.waitForTimeout(500);

  const results = [];
  await card("Annotations", "Add standard measure");
  await page.mouse.click(plot.x + 150, await rowY(1), { modifiers: ["Control"] });
  results.push(
    await measure("measure preview", async (end) => {
      for (let i = 0; Date.now() < end; i++) {
        const k = i % 80;
        await page.mouse.move(plot.x + 200 + (k < 40 ? k : 80 - k) * 25, await rowY(Math.floor(i / 80) % 4));
        await page.waitForTimeout(16);
      }
    }),
  );
  await page.keyboard.press("Escape");

  await card("Signal Overlay", "Draw overlay");
  const fifth = await band(4);
  const hi = fifth.top + fifth.h * 0.25;
  const lo = fifth.top + fifth.h * 0.7;
  results.push(
    await measure("overlay stroke", async (end) => {
      await page.mouse.move(plot.x + 100, hi);
      await page.mouse.down();
      // A pulse train: every 40 pixels the pointer crosses the centre and a stroke is committed.
      for (let i = 0; Date.now() < end; i++) {
        const x = 100 + ((i * 4) % 1000);
        await page.mouse.move(plot.x + x, Math.floor(x / 40) % 2 ? lo : hi);
        await page.waitForTimeout(16);
      }
      await page.mouse.up();
    }),
  );
  console.log(JSON.stringify({ device, samples, seconds, measures: placed, results }, null, 1));
} finally {
  await stopStack(stack);
}

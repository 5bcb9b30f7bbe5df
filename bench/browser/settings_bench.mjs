// The settings dialog in headless Chromium (a benchmark, not a test).
// Usage: node bench/browser/settings_bench.mjs path/to/quarvel-server [opens] [seconds]
// 1. Opening: from the Ctrl+, key press to the end of the first animation frame that shows the
//    dialog, `opens` times (p50, p95, max).
// 2. Animated previews: with the help panel on each animated preview, "Preview" is pressed again
//    and again for `seconds`; the figure is the gap between animation frames (p50, p95, max),
//    16.7 ms meaning no frame was dropped at 60 Hz; and the page's own work in each frame (the time
//    spent in its animation-frame callbacks: the previews' drawing), which a loaded machine does
//    not stretch as much as the gaps.
import path from "node:path";
import { openPage, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { printTimes } from "./bench_page.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const opens = Number(process.argv[3] ?? 30);
const seconds = Number(process.argv[4] ?? 4);
const ANIMATED = ["navigation.rubber", "navigation.rowdrag", "navigation.jump", "navigation.dblclick"];

const stack = await startStack(binary);
const { site, port, context } = stack;

try {
  // Times every animation-frame callback, summed per frame.
  const timeFrames = () => {
    const raf = window.requestAnimationFrame.bind(window);
    window.__frameWork = new Map();
    window.requestAnimationFrame = (cb) =>
      raf((t) => {
        const t0 = performance.now();
        try {
          cb(t);
        } finally {
          window.__frameWork.set(t, (window.__frameWork.get(t) ?? 0) + performance.now() - t0);
        }
      });
  };
  const { page } = await openPage(context, site.origin, port, timeFrames);
  await page.locator(".dev-card").first().waitFor({ timeout: 20000 });
  const openTimes = [];
  for (let i = 0; i < opens + 3; i++) {
    const ms = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const t0 = performance.now();
          window.dispatchEvent(new KeyboardEvent("keydown", { key: ",", code: "Comma", ctrlKey: true, bubbles: true }));
          const wait = () =>
            requestAnimationFrame(() => {
              // The frame whose callbacks see the dialog ends with it painted.
              if (document.querySelector(".settings-main")) requestAnimationFrame(() => resolve(performance.now() - t0));
              else wait();
            });
          wait();
        }),
    );
    if (i >= 3) openTimes.push(ms);
    await page.keyboard.press("Escape");
    await page.locator(".settings-main").waitFor({ state: "detached" });
  }
  printTimes("open to first frame", openTimes);

  await page.keyboard.press("Control+Comma");
  await page.locator(".settings-tab", { hasText: "Navigation" }).click();
  for (const id of ANIMATED) {
    await page.locator(`[data-set="${id}"] .set-help`).click();
    await page.locator(".settings-help .preview-canvas").first().waitFor();
    await page.evaluate(() => window.__frameWork.clear());
    const gaps = await page.evaluate(
      (ms) =>
        new Promise((resolve) => {
          const out = [];
          let last = 0;
          const end = performance.now() + ms;
          const replay = setInterval(() => document.querySelector(".settings-help .preview-actions .ghost-btn")?.click(), 700);
          const frame = (t) => {
            if (last) out.push(t - last);
            last = t;
            if (t < end) requestAnimationFrame(frame);
            else {
              clearInterval(replay);
              resolve(out);
            }
          };
          requestAnimationFrame(frame);
        }),
      seconds * 1000,
    );
    printTimes(`frame gaps, ${id}`, gaps);
    printTimes(`work per frame, ${id}`, await page.evaluate(() => [...window.__frameWork.values()]));
  }
} finally {
  await stopStack(stack);
}

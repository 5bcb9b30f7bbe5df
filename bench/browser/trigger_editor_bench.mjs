// The trigger editor's multistep grid in headless Chromium (a benchmark, not a test).
// Usage: node bench/browser/trigger_editor_bench.mjs path/to/quarvel-server [clicks]
// On an Osprey-L demo (54 channels) the editor opens on the multistep kind and is filled to 16
// steps; then `clicks` cell clicks each run to the end of the next animation frame: the time a
// user waits for a cell of a large grid to show its new condition (p50, p95, max). Also the
// opening of the editor, from the click on the card's button to the first frame that shows it.
import path from "node:path";
import { openDemo, openPage, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { printTimes } from "./bench_page.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const clicks = Number(process.argv[3] ?? 200);

const stack = await startStack(binary);
const { site, port, context } = stack;

try {
  const { page } = await openPage(context, site.origin, port);
  await openDemo(page, "ospreyl");
  await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: 20000 });
  const opens = [];
  for (let i = 0; i < 10; i++) {
    opens.push(
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const t0 = performance.now();
            document.querySelector('.trig-engine[data-engine="A"]').click();
            const wait = () => requestAnimationFrame(() => (document.querySelector(".trigger-editor") ? resolve(performance.now() - t0) : wait()));
            wait();
          }),
      ),
    );
    await page.locator(".trigger-editor .ghost-btn", { hasText: "Cancel" }).click();
  }
  printTimes("open the editor", opens);
  await page.locator('.trig-engine[data-engine="A"]').click();
  await page.locator('.trig-tab[data-kind="steps"]').click();
  for (let i = 0; i < 15; i++) await page.locator(".step-add").click();
  const times = await page.evaluate(async (n) => {
    const cells = [...document.querySelectorAll(".step-cell")];
    const out = [];
    for (let i = 0; i < n; i++) {
      const cell = cells[(i * 37) % cells.length];
      out.push(
        await new Promise((resolve) => {
          const t0 = performance.now();
          cell.click();
          requestAnimationFrame(() => resolve(performance.now() - t0));
        }),
      );
    }
    return out;
  }, clicks);
  printTimes(`cell click, 54 x 16 grid`, times);
} finally {
  await stopStack(stack);
}

// The list views over ten million decoded items in headless Chromium (a benchmark, not a test).
// Usage: node bench/browser/list_views_bench.mjs path/to/quarvel-server [samples] [script]
// (script many_items_1m.js with 10M samples for a tenth of the items on a slow machine)
// A benchmark decoder (scripts/many_items.js) emits 10^7 items and hex bytes. Reported: the Raw
// View's frame gaps (p50/p95) while the wheel scrolls and while the scroll bar is dragged from
// end to end, the time until the rows of the stopped position are shown (not ghosts), and the
// Hex View's byte search time from Enter to the answer; the first rows of each view after it is
// opened (a click to rows that are not ghosts) and the page's memory (its renderer processes'
// resident size and script heap) with the views open and at the end.
// QUARVEL_BENCH_PROFILE=1 prints the page's CPU profile of the scrolling by function, =hex that of
// the Hex View's opening.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { openDemo, openPage, startCapture, startStack, stopStack } from "../../tests/browser/harness.mjs";
import { printProfile, startFrames, startProfile, stopFrames } from "./bench_page.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const samples = process.argv[3] ?? "100M";
const script = process.argv[4] ?? "many_items.js";

const stack = await startStack(binary, { QUARVEL_SCRIPTS_DIR: path.join(here, "scripts"), QUARVEL_DECODER_STEP_SECONDS: "900" });
const { site, port, context } = stack;

function keepSocket() {
  const Real = window.WebSocket;
  window.WebSocket = class extends Real {
    constructor(...a) {
      super(...a);
      this.addEventListener("message", (e) => {
        if (typeof e.data !== "string") return;
        if (e.data.includes('"type":"hello"')) window.__wsSocket = this;
        if (e.data.includes('"type":"decode_progress"') && JSON.parse(e.data).done) window.__decoded = true;
      });
    }
  };
}

/** Milliseconds until every row in view is loaded. */
const rowsShown = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const t0 = performance.now();
        const l = document.querySelector(".rawview .vlist");
        const check = () => {
          const box = l.getBoundingClientRect();
          const inView = [...l.querySelectorAll(".prow")].filter((r) => {
            const b = r.getBoundingClientRect();
            return b.bottom > box.top && b.top < box.bottom && r.parentElement.style.display !== "none";
          });
          if (inView.length > 0 && inView.every((r) => !r.classList.contains("prow-ghost"))) resolve(Number((performance.now() - t0).toFixed(1)));
          else requestAnimationFrame(check);
        };
        check();
      }),
  );

/** Milliseconds from a click on the views card's `view` until no row of `rows` in sight is a ghost, and the rows then held. */
const firstRows = (page, view, rows, ghost) =>
  page.evaluate(
    ({ view, rows, ghost }) =>
      new Promise((resolve) => {
        const t0 = performance.now();
        document.querySelector(`.views-card [data-view="${view}"]`).click();
        // Only ghosts are looked at closely: measuring every cell of a hex view each frame costs more than it draws.
        const waiting = () => {
          const box = document.querySelector(rows)?.closest(".vlist")?.getBoundingClientRect();
          if (!box) return true;
          const inView = (r) => {
            const b = r.getBoundingClientRect();
            return b.height > 0 && b.bottom > box.top && b.top < box.bottom;
          };
          return ![...document.querySelectorAll(`${rows}:not(.${ghost})`)].some(inView) || [...document.querySelectorAll(`${rows}.${ghost}`)].some(inView);
        };
        const check = () => {
          if (!waiting()) resolve({ first_rows_ms: Number((performance.now() - t0).toFixed(1)), rows: document.querySelectorAll(`${rows}:not(.${ghost})`).length });
          else if (performance.now() - t0 > 60000) resolve({ first_rows_ms: -1, rows: 0 });
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
    { view, rows, ghost },
  );

/** Milliseconds from sending `msg` on the page's socket to its answer: the server's share of first rows. */
const answerMs = (page, msg) =>
  page.evaluate(
    (msg) =>
      new Promise((resolve) => {
        const ws = window.__wsSocket;
        const t0 = performance.now();
        const on = (e) => {
          if (typeof e.data !== "string" || !e.data.includes(`"id":${msg.id}`)) return;
          ws.removeEventListener("message", on);
          resolve(Number((performance.now() - t0).toFixed(1)));
        };
        ws.addEventListener("message", on);
        ws.send(JSON.stringify(msg));
      }),
    msg,
  );

/**
 * The page's memory in MB: its renderer processes' resident size, their proportional share (shared
 * pages split between the processes that map them) and private pages, and the script heap.
 */
async function pageMemory(page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const { metrics } = await cdp.send("Performance.getMetrics");
  const heap = metrics.find((m) => m.name === "JSHeapUsedSize")?.value ?? NaN;
  await cdp.detach();
  const browser = await context.browser().newBrowserCDPSession();
  const { processInfo } = await browser.send("SystemInfo.getProcessInfo");
  await browser.detach();
  const kb = { Rss: 0, Pss: 0, Private_Clean: 0, Private_Dirty: 0 };
  const renderers = processInfo.filter((p) => p.type === "renderer");
  for (const p of renderers) {
    const rollup = fs.readFileSync(`/proc/${p.id}/smaps_rollup`, "utf8");
    for (const k of Object.keys(kb)) kb[k] += Number(new RegExp(`^${k}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
  }
  const mb = (k) => Number((k / 1024).toFixed(1));
  return {
    renderers: renderers.length,
    renderer_rss_mb: mb(kb.Rss),
    renderer_pss_mb: mb(kb.Pss),
    renderer_private_mb: mb(kb.Private_Clean + kb.Private_Dirty),
    js_heap_mb: Number((heap / 2 ** 20).toFixed(1)),
  };
}

try {
  const { page } = await openPage(context, site.origin, port, keepSocket);
  await page.setViewportSize({ width: 1400, height: 900 });
  await openDemo(page, "egret");
  await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: 15000 });
  await startCapture(page, samples);
  await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: 600000 });
  const t0 = Date.now();
  await page.evaluate((s) => window.__wsSocket.send(JSON.stringify({ type: "add_decoder", id: 90001, file_name: s, values: [{ id: "ch", value: "0" }] })), script);
  await page.waitForFunction(() => window.__decoded === true, null, { timeout: 900000, polling: 500 });
  const decodeS = (Date.now() - t0) / 1000;
  // How long the page takes to draw its next frame once the decoder is done.
  const t1 = Date.now();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  const firstFrameS = (Date.now() - t1) / 1000;
  await page.locator('.views-card [data-view="raw"]').waitFor({ timeout: 300000 });
  const out = [];
  out.push({ mode: "raw view opened", ...(await firstRows(page, "raw", ".rawview .vlist .prow", "prow-ghost")) });
  out.push({
    mode: "first pages on the server",
    items_page_ms: await answerMs(page, { type: "items_page", offset: 0, count: 200, hidden: [], filter: { title: "", content: "", sources: [], channels: [], from: null, to: null, dur_min: null, dur_max: null }, id: 90002 }),
    hex_page_ms: await answerMs(page, { type: "hex_page_merged", offset: 0, count: 4096, hidden: [], id: 90003 }),
  });
  const n = script === "many_items.js" ? 1e7 : 1e6;
  // All rows counted: a list taller than an element gets an inner element of 15 million px at most.
  await page.waitForFunction((n) => Number(document.querySelector(".rawview .vlist-inner")?.offsetHeight) >= Math.min(24 * (n - 1), 14e6), n, { timeout: 60000 });
  await rowsShown(page);
  out.push({ mode: "views open", ...(await pageMemory(page)) });
  const list = page.locator(".rawview .vlist");
  const box = await list.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const cdp = process.env.QUARVEL_BENCH_PROFILE === "1" ? await context.newCDPSession(page) : null;
  if (cdp) await startProfile(cdp);
  await startFrames(page);
  for (let i = 0; i < 120; i++) {
    await page.mouse.wheel(0, 600);
    await page.waitForTimeout(16);
  }
  out.push(await stopFrames(page, "wheel"));
  out.push({ mode: "wheel stop", rows_visible_ms: await rowsShown(page) });
  // The scroll bar dragged from end to end and back, a step per frame.
  await startFrames(page);
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        const l = document.querySelector(".rawview .vlist");
        const max = l.scrollHeight - l.clientHeight;
        let i = 0;
        const steps = 180;
        const step = () => {
          const t = i <= steps ? i / steps : 2 - i / steps;
          l.scrollTop = Math.round(t * max);
          if (++i <= 2 * steps) requestAnimationFrame(step);
          else resolve();
        };
        requestAnimationFrame(step);
      }),
  );
  out.push(await stopFrames(page, "scroll bar"));
  await page.evaluate(() => (document.querySelector(".rawview .vlist").scrollTop = Math.floor(document.querySelector(".rawview .vlist").scrollHeight * 0.61)));
  out.push({ mode: "jump stop", rows_visible_ms: await rowsShown(page) });
  if (cdp) await printProfile(cdp, "the Raw View's scrolling", 30);

  // Hex search: Enter to answer, over 10^7 bytes.
  await page.locator('.views-card [data-view="hex"]').waitFor({ timeout: 300000 });
  // QUARVEL_BENCH_PROFILE=hex profiles the Hex View's opening instead of the scrolling.
  const hexCdp = process.env.QUARVEL_BENCH_PROFILE === "hex" ? await context.newCDPSession(page) : null;
  if (hexCdp) await startProfile(hexCdp);
  out.push({ mode: "hex view opened", ...(await firstRows(page, "hex", ".hexview .hx", "hx-ghost")) });
  if (hexCdp) await printProfile(hexCdp, "the Hex View's opening", 30);
  const input = page.locator(".hexview-page .find-input");
  for (const pattern of ["FF 06 0D", "13 1A 21 28"]) {
    // An empty box first, so that the count read next is this pattern's.
    await input.fill("");
    await page.waitForFunction(() => !document.querySelector(".hexview-page .find-count"), null, { timeout: 30000 });
    await input.fill(pattern);
    await page.waitForFunction(() => /\d+ \/ \d+|No match/.test(document.querySelector(".hexview-page .find-count")?.textContent ?? ""), null, { timeout: 30000 });
    const ms = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const bar = document.querySelector(".hexview-page");
          const before = bar.querySelector(".find-count")?.textContent;
          const t0 = performance.now();
          bar.querySelector(".find-input").dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
          const check = () => {
            const c = bar.querySelector(".find-count")?.textContent;
            if (c && c !== before) resolve(Number((performance.now() - t0).toFixed(1)));
            else if (performance.now() - t0 > 20000) resolve(-1);
            else requestAnimationFrame(check);
          };
          requestAnimationFrame(check);
        }),
    );
    out.push({ mode: `hex find ${pattern}`, answer_ms: ms, count: await page.locator(".hexview-page .find-count").innerText() });
  }
  out.push({ mode: "after scrolling and search", ...(await pageMemory(page)) });
  console.log(JSON.stringify({ items: n, decode_s: decodeS, first_frame_after_decode_s: firstFrameS, results: out }, null, 1));
} finally {
  await stopStack(stack);
}

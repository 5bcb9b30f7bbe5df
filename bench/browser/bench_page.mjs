// What the browser benchmarks share: a captured demo workspace to measure on,
// the frame recorder and Chromium's own counters, the pan-and-zoom moves, a
// workspace file loaded on a socket of its own, and the figures printed.
import fs from "node:fs";
import path from "node:path";
import { openDemo, socketUrl, startCapture } from "../../tests/browser/harness.mjs";

/** The value below which `p` percent of `xs` lie; NaN for none. */
export function percentile(xs, p) {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] : NaN;
}

/** One line of p50, p95 and max milliseconds. */
export const printTimes = (name, xs) =>
  console.log(`${name.padEnd(36)} p50 ${percentile(xs, 50).toFixed(1)} ms  p95 ${percentile(xs, 95).toFixed(1)} ms  max ${Math.max(...xs).toFixed(1)} ms  (n=${xs.length})`);

/**
 * CPU milliseconds this benchmark's Chromium has used so far, by process type (`gpu`, `renderer`,
 * `browser`, `other`), read from /proc (Linux): what a frame costs even when a loaded machine
 * stretches the gaps between frames.
 */
export function chromiumCpu() {
  const hz = 100; // USER_HZ: /proc's clock ticks a second
  const parent = new Map();
  const used = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const st = fs.readFileSync(`/proc/${d}/stat`, "utf8");
      const f = st.slice(st.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(d), Number(f[1]));
      used.set(Number(d), ((Number(f[11]) + Number(f[12])) * 1000) / hz);
    } catch {
      // The process ended meanwhile.
    }
  }
  const ours = (pid) => {
    for (let q = parent.get(pid); q && q > 1; q = parent.get(q)) if (q === process.pid) return true;
    return false;
  };
  const out = { gpu: 0, renderer: 0, browser: 0, other: 0 };
  for (const [pid, ms] of used) {
    if (!ours(pid)) continue;
    let cmd = "";
    try {
      cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8");
    } catch {
      continue;
    }
    if (!cmd.includes("chrom")) continue;
    const type = /--type=([a-z-]+)/.exec(cmd)?.[1];
    out[type === "gpu-process" ? "gpu" : type === "renderer" ? "renderer" : type ? "other" : "browser"] += ms;
  }
  return out;
}

/** CPU milliseconds per frame by process type between two `chromiumCpu()` readings. */
export const cpuPerFrame = (c0, c1, frames) =>
  Object.fromEntries(Object.keys(c1).map((k) => [k, Number(((c1[k] - c0[k]) / Math.max(1, frames)).toFixed(2))]));

/** A demo workspace of `device` with a capture of `samples` done and drawn. */
export async function capturedDemo(page, device, samples) {
  await openDemo(page, device);
  await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: 20000 });
  await startCapture(page, samples);
  await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: 600000 });
  await waveDrawn(page);
}

/** Waits until the waveform shows exact data, not an approximation. */
export const waveDrawn = (page, timeout = 60000) => page.waitForFunction(() => window.__waveView && !window.__waveView.approx, null, { timeout });

/** Starts keeping the gap before each animation frame. */
export const startFrames = (page) =>
  page.evaluate(() => {
    window.__frames = [];
    window.__stopFrames = false;
    window.__glFrames ??= 0;
    let last = performance.now();
    let gl = window.__glCalls;
    const tick = (t) => {
      window.__frames.push(t - last);
      last = t;
      // The frames in which the page drew WebGL (see countGlDraws).
      if (window.__glCalls !== gl) {
        gl = window.__glCalls;
        window.__glFrames++;
      }
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });

/** Stops the recorder; the frames it saw and their gaps (p50, p95). */
export async function stopFrames(page, mode) {
  const f = await page.evaluate(() => ((window.__stopFrames = true), window.__frames.slice(1)));
  const q = (p) => Number(percentile(f, p).toFixed(2));
  return { mode, frames: f.length, gap_p50_ms: q(50), gap_p95_ms: q(95) };
}

/**
 * Measures as `measure(name, drive)`: `drive(deadline)` runs for `seconds` while the frames are
 * recorded; besides the gaps, Chromium's main-thread task and script time per frame (its own
 * counters, less stretched by a loaded machine than the gaps).
 */
export async function frameMeter(context, page, seconds) {
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const measure = async (name, drive) => {
    await startFrames(page);
    const gl0 = await page.evaluate(() => window.__glFrames ?? 0);
    const m0 = await metrics();
    const c0 = chromiumCpu();
    const moves = await drive(Date.now() + seconds * 1000);
    const c1 = chromiumCpu();
    const m1 = await metrics();
    const figures = await stopFrames(page, name);
    const per = (k) => Number((((m1[k] - m0[k]) * 1000) / figures.frames).toFixed(2));
    // Only a page that counts its WebGL drawing (countGlDraws) tells the frames that drew.
    const gl1 = await page.evaluate(() => (window.__glCalls === undefined ? null : (window.__glFrames ?? 0)));
    return {
      ...figures,
      ...(typeof moves === "number" ? { moves } : {}),
      ...(gl1 === null ? {} : { traces_drawn: gl1 - gl0 }),
      task_ms_per_frame: per("TaskDuration"),
      script_ms_per_frame: per("ScriptDuration"),
      cpu_ms_per_frame: cpuPerFrame(c0, c1, figures.frames),
    };
  };
  return { cdp, measure };
}

/** Starts Chromium's sampling profiler on a CDP session. */
export async function startProfile(cdp) {
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
}

/** Starts a Chromium trace (the GPU process included) on a CDP session. */
export const startTrace = (cdp) =>
  cdp.send("Tracing.start", { categories: "gpu,cc,viz,blink,v8,toplevel,disabled-by-default-gpu.service,benchmark", transferMode: "ReturnAsStream" });

/** Ends the trace and writes it to `file`. */
export async function writeTrace(cdp, file) {
  const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
  await cdp.send("Tracing.end");
  const { stream } = await done;
  const fs = await import("node:fs");
  const out = fs.openSync(file, "w");
  for (;;) {
    const c = await cdp.send("IO.read", { handle: stream });
    fs.writeSync(out, c.data);
    if (c.eof) break;
  }
  fs.closeSync(out);
}

/** Stops the profiler and prints the `top` functions by their own time, to stderr. */
export async function printProfile(cdp, label, top = 15) {
  const { profile } = await cdp.send("Profiler.stop");
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  profile.samples.forEach((id, i) => {
    const f = byId.get(id).callFrame;
    const key = `${f.functionName || "(anon)"} ${path.basename(f.url)}:${f.lineNumber + 1}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.error(`profile of ${label}: ${total.toFixed(0)} ms sampled`);
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) console.error(`${ms.toFixed(1).padStart(9)} ms  ${key}`);
}

/** The `i`th move of the pan-and-zoom script: zoom in at the pointer, pan right and back, zoom out; the view stays over the data. */
export async function panZoomStep(page, i) {
  const phase = Math.floor(i / 20) % 4;
  if (phase === 1 || phase === 2) await page.mouse.wheel(0, phase === 1 ? 60 : -60);
  else {
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, phase === 0 ? -120 : 120);
    await page.keyboard.up("Control");
  }
  await page.waitForTimeout(16);
}

/**
 * The `i`th move of the pan-and-zoom script as Chromium input (`Input.dispatchMouseEvent`) at
 * (`x`, `y`): the same moves as `panZoomStep`, Ctrl held for the zooms.
 */
export function panZoomEvent(i, x, y) {
  const phase = Math.floor(i / 20) % 4;
  const zoom = phase === 0 || phase === 3;
  const deltaY = zoom ? (phase === 0 ? -120 : 120) : phase === 1 ? 60 : -60;
  return { type: "mouseWheel", x, y, deltaX: 0, deltaY, modifiers: zoom ? 2 : 0 };
}

/**
 * Sends `event(i)` to Chromium's input (`Input.dispatchMouseEvent` on `cdp`) once every
 * `periodMs` until `deadline`, without waiting for one to be handled before the next, as a
 * device sends them. Awaiting each (as Playwright's mouse does) and 16 ms more gives one move
 * every third frame even on a blank page, and the gaps between frames that drew showed that
 * pace instead of the page's. Resolves once all were handled; the number sent.
 */
export async function pacedInput(cdp, deadline, event, periodMs = 16) {
  const sent = [];
  await new Promise((done) => {
    const timer = setInterval(() => {
      if (Date.now() >= deadline) {
        clearInterval(timer);
        done();
        return;
      }
      sent.push(cdp.send("Input.dispatchMouseEvent", event(sent.length)));
    }, periodMs);
  });
  await Promise.all(sent);
  return sent.length;
}

/** Counts the page's WebGL drawing in `window.__glCalls`, to tell the frames that drew the traces from those that did not (before the page loads). */
export const countGlDraws = (page) =>
  page.addInitScript(() => {
    window.__glCalls = 0;
    const proto = WebGL2RenderingContext.prototype;
    for (const name of ["clear", "drawArrays", "drawElements"]) {
      const real = proto[name];
      proto[name] = function (...a) {
        window.__glCalls++;
        return real.apply(this, a);
      };
    }
  });

/** Loads the workspace file on a connection of its own that stays open; the loaded workspace's id. */
export function loadFixture(page, port, file) {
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
    { url: socketUrl(port), file },
  );
}

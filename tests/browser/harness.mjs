// Browser-test harness: the built page served from a loopback port, a real
// quarvel-server with its own data folder, and headless Chromium.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, "../..");
const require = createRequire(path.join(repo, "ui", "package.json"));
const { chromium } = require("playwright-core");

// Milliseconds a wait goes on after what it waits on last moved (or, where nothing shows
// progress, after it began): generous, so that a loaded two-core machine takes longer but does
// not fail. Also every Playwright action's and wait's default.
export const QUIET = 60000;
// A test's and a suite's own limits: backstops only, far above what a loaded two-core machine needs.
export const TEST_BACKSTOP = { timeout: 600000 };
export const SUITE_BACKSTOP = { timeout: 1500000 };

const madeDirs = [];
process.on("exit", () => {
  for (const d of madeDirs) fs.rmSync(d, { recursive: true, force: true });
});
export function tempDir(prefix) {
  const d = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  madeDirs.push(d);
  return d;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png", ".svg": "image/svg+xml" };

/** Serves ui/dist; answers only paths inside it. */
export function servePage() {
  const root = path.join(repo, "ui", "dist");
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://x");
    const rel = decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname);
    const file = path.resolve(root, "." + rel);
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })),
  );
}

const serversByPort = new Map();

/** The connection secret of the server on `port`, read from its data folder; empty for a port no
 * server of these tests listens on (a page meant to find no server). */
export function secretOf(port) {
  const server = serversByPort.get(port);
  if (!server) return "";
  return fs.readFileSync(path.join(server.dataDir, "connection-secret"), "ascii");
}

/** The address a socket to the server on `port` opens, with its connection secret. */
export const socketUrl = (port) => `ws://127.0.0.1:${port}/?secret=${secretOf(port)}`;

/** An address nothing answers on (the discard port), refused at once. */
export const noScriptList = "http://127.0.0.1:9/script_list.xml";

export class QuarvelServer {
  constructor(binary, port, origin, extraEnv = {}) {
    this.port = port;
    this.output = [];
    this.dataDir = tempDir("quarvel-page-");
    serversByPort.set(port, this);
    const env = {
      // No script catalogue unless a test names one: a fresh library stays empty.
      QUARVEL_SCRIPTS_URL: noScriptList,
      ...process.env,
      QUARVEL_DATA_DIR: this.dataDir,
      QUARVEL_ALLOWED_ORIGINS: origin,
      ...extraEnv,
    };
    delete env.QUARVEL_LISTEN;
    this.spawn = () => {
      this.proc = spawn(binary, ["--listen", `127.0.0.1:${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
      for (const s of [this.proc.stdout, this.proc.stderr]) s.on("data", (d) => this.output.push(String(d)));
      this.exited = new Promise((resolve) => this.proc.on("exit", resolve));
    };
    this.spawn();
  }
  /** Stops the server and starts it again on the same port and data folder. */
  async restart() {
    await this.stop();
    this.spawn();
    await this.ready();
  }
  /** Once it listens; its start moves while it writes output, and the wait gives up QUIET ms after. */
  async ready() {
    let end = Date.now() + QUIET;
    let seen = this.output.length;
    while (Date.now() < end) {
      if (this.output.length !== seen) [seen, end] = [this.output.length, Date.now() + QUIET];
      const ok = await new Promise((resolve) => {
        const s = net.connect(this.port, "127.0.0.1", () => {
          s.destroy();
          resolve(true);
        });
        s.on("error", () => resolve(false));
      });
      if (ok && fs.existsSync(path.join(this.dataDir, "connection-secret"))) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error("server did not listen: " + this.output.join(""));
  }
  async stop() {
    this.proc.kill("SIGTERM");
    const t = setTimeout(() => this.proc.kill("SIGKILL"), 5000);
    await this.exited;
    clearTimeout(t);
  }
}

export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--use-angle=swiftshader",
  "--enable-unsafe-swiftshader",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
  // Containers often give /dev/shm only a few megabytes.
  "--disable-dev-shm-usage",
];

export async function launch(extraArgs = []) {
  const executablePath = process.env.QUARVEL_CHROMIUM ?? "/usr/bin/chromium";
  const context = await chromium.launchPersistentContext(tempDir("quarvel-chromium-"), {
    executablePath,
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
    viewport: { width: 1280, height: 720 },
    deviceScaleFactor: 1,
  });
  context.setDefaultTimeout(QUIET);
  return context;
}

/**
 * Polls `check` in the page until it gives a true value, for as long as `progress` (also run in the
 * page) keeps changing: it gives up QUIET ms after progress last changed.
 */
export async function untilMoving(page, what, check, progress, arg = null) {
  let last = await page.evaluate(progress, arg);
  let end = Date.now() + QUIET;
  for (;;) {
    const got = await page.evaluate(check, arg);
    if (got) return got;
    const now = await page.evaluate(progress, arg);
    if (now !== last) [last, end] = [now, Date.now() + QUIET];
    if (Date.now() > end) throw new Error(`${what}: nothing moved for ${QUIET / 1000} s (at ${JSON.stringify(now)})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** read()'s value once ok(value) holds, read again each 100 ms; it gives up after QUIET ms. */
export async function untilValue(what, read, ok) {
  let v = await read();
  for (const end = Date.now() + QUIET; !ok(v); v = await read()) {
    if (Date.now() > end) throw new Error(`${what}: not so after ${QUIET / 1000} s (at ${JSON.stringify(v)})`);
    await new Promise((r) => setTimeout(r, 100));
  }
  return v;
}

/** What the status shows of the capture: its state and how far it got. */
const captureProgress = () => {
  const s = document.querySelector(".capture-state");
  return s ? `${s.dataset.state} ${s.textContent}` : "";
};

/** The page served, Chromium, and a server on a free port that lets the page in (with `env` added
 * to its environment). Whatever started is ended again when a later step fails. */
export async function startStack(binary, env = {}, chromiumArgs = []) {
  const stack = {};
  try {
    stack.site = await servePage();
    stack.context = await launch(chromiumArgs);
    stack.port = await freePort();
    stack.server = new QuarvelServer(binary, stack.port, stack.site.origin, env);
    await stack.server.ready();
    return stack;
  } catch (e) {
    await stopStack(stack);
    throw e;
  }
}

/** Ends what startStack started; parts that never started are passed over. */
export async function stopStack(stack) {
  await stack?.context?.close();
  await stack?.server?.stop();
  stack?.site?.close();
}

/** Closes every workspace the server holds, so that no test sees another's as a restore offer. */
export async function closeServerWorkspaces(context, origin, port) {
  const page = await context.newPage();
  await page.goto(origin + "/favicon.png");
  await page.evaluate(async ({ url, quiet }) => {
    const ws = new WebSocket(url);
    const answers = [];
    ws.onmessage = (e) => typeof e.data === "string" && answers.push(JSON.parse(e.data));
    await new Promise((r, j) => ((ws.onopen = r), (ws.onerror = j)));
    const list = async (id) => {
      ws.send(JSON.stringify({ type: "workspace_list", id }));
      for (const end = Date.now() + quiet; Date.now() < end; ) {
        const a = answers.find((m) => m.type === "workspaces" && m.id === id);
        if (a) return a.workspaces;
        await new Promise((r) => setTimeout(r, 20));
      }
      throw new Error("no workspace list");
    };
    for (const w of await list(1)) ws.send(JSON.stringify({ type: "close_workspace", workspace_id: w.workspace_id }));
    await list(2);
    ws.close();
  }, { url: socketUrl(port), quiet: QUIET });
  await page.close();
}

/** The server's workspace list once `want(list)` holds, asked again each while on a socket of its own. */
export async function untilServerWorkspaces(context, origin, port, what, want) {
  const page = await context.newPage();
  await page.goto(origin + "/favicon.png");
  try {
    await page.evaluate(async (url) => {
      const ws = (window.__listSocket = new WebSocket(url));
      window.__answers = [];
      ws.onmessage = (e) => typeof e.data === "string" && window.__answers.push(JSON.parse(e.data));
      await new Promise((r, j) => ((ws.onopen = r), (ws.onerror = j)));
    }, socketUrl(port));
    let last = null;
    for (let id = 1, end = Date.now() + QUIET; Date.now() < end; id++) {
      last = await page.evaluate(async ({ id, quiet }) => {
        window.__listSocket.send(JSON.stringify({ type: "workspace_list", id }));
        const answer = () => window.__answers.find((m) => m.type === "workspaces" && m.id === id);
        for (const end = Date.now() + quiet; !answer() && Date.now() < end; ) await new Promise((r) => setTimeout(r, 20));
        return answer()?.workspaces ?? null;
      }, { id, quiet: QUIET });
      if (last && want(last)) return last;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`${what}: not so after ${QUIET / 1000} s; the server lists ${JSON.stringify(last)}`);
  } finally {
    await page.close();
  }
}

/** Presets a page's server port and connection secret in local storage before it loads. */
export async function presetServer(page, serverPort) {
  await page.addInitScript(
    ({ port, secret }) => {
      localStorage.setItem("quarvel.settings.serverPort", String(port));
      localStorage.setItem("quarvel.settings.serverSecret", secret);
    },
    { port: serverPort, secret: secretOf(serverPort) },
  );
}

/** A page whose server port and secret are preset in local storage before the page loads. */
export async function openPage(context, origin, serverPort, initScript) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await presetServer(page, serverPort);
  await page.addInitScript(lengthHook);
  if (Array.isArray(initScript)) await page.addInitScript(initScript[0], initScript[1]);
  else if (initScript) await page.addInitScript(initScript);
  await page.goto(origin + "/");
  return { page, errors };
}

export const artifacts = () => {
  const d = path.join(repo, "build", "browser");
  fs.mkdirSync(d, { recursive: true });
  return d;
};

/** A screenshot of the page among the run's artifacts. */
export const shot = (page, name) => page.screenshot({ path: path.join(artifacts(), name) });

/**
 * Drags a view out of the page with `drag()` until its window opens, and returns that window. A busy
 * page may miss a drag: while `docked()` still holds and no window came, it drags again every 10 s.
 * It gives up QUIET ms after the last drag.
 */
export async function dragOut(page, drag, docked) {
  let popup = null;
  page
    .context()
    .waitForEvent("page", { timeout: 0 })
    .then((p) => (popup = p), () => {});
  await drag();
  let dragged = Date.now();
  for (;;) {
    if (popup) return popup;
    if (Date.now() - dragged > QUIET) throw new Error(`no window opened for the dragged view in ${QUIET / 1000} s`);
    if (Date.now() - dragged > 10000 && (await docked())) {
      await drag();
      dragged = Date.now();
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Drags a bottom panel's view tab out of the page; the view's window that opens. */
export async function tearOff(page, tab) {
  const drag = async () => {
    const box = await tab.boundingBox();
    await page.mouse.move(box.x + 10, box.y + 8);
    await page.mouse.down();
    await page.mouse.move(box.x + 60, box.y - 60, { steps: 4 });
    await page.mouse.up();
  };
  return dragOut(page, drag, async () => (await tab.count()) > 0);
}

/** Creates a demo workspace from the home page's card of that model. */
export const openDemo = (page, deviceId) => page.locator(`.dev-card[data-device="${deviceId}"] button`).click();

/** A length such as "50k" or "2M" as a number of samples. */
export const countOf = (samples) => Math.round(Number(samples.replace(/[kMGT]$/, "")) * ({ k: 1e3, M: 1e6, G: 1e9, T: 1e12 }[samples.slice(-1)] ?? 1));

/**
 * Lets a test capture a length its model does not list: the hardware models' depths start at 1M, and
 * short captures keep the tests quick. While `window.__captureLength` is set, start_capture asks for it.
 */
function lengthHook() {
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (window.__captureLength && typeof data === "string" && data.includes('"start_capture"')) {
      const m = JSON.parse(data);
      if (m.type === "start_capture") {
        data = JSON.stringify({ ...m, samples: window.__captureLength });
        // Watches the run to its end, for startCapture.
        window.__lengthRun = "running";
        let started = false;
        const watch = new MutationObserver(() => {
          const state = document.querySelector(".capture-state")?.dataset.state;
          if (state && !["done", "idle", "error", "offline"].includes(state)) started = true;
          else if (started && state) {
            window.__lengthRun = state;
            watch.disconnect();
          }
        });
        watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-state"] });
      }
    }
    return send.call(this, data);
  };
}

/**
 * Sets the capture length in the Device card: picked in its selector (the nearest listed
 * length at or above it, the server then asked for the exact one), or the capture period
 * of the memory dialog on models with a signal generator.
 */
export async function setCaptureLength(page, samples) {
  const n = countOf(samples);
  const length = page.locator(".device-card .dc-length .combo");
  if (await length.count()) {
    await length.click();
    const listed = await page.locator(".combo-pop .combo-opt").evaluateAll((os) => os.map((o) => Number(o.dataset.value)));
    const pick = listed.includes(n) ? n : (listed.find((v) => v >= n) ?? listed.at(-1));
    await page.locator(`.combo-pop .combo-opt[data-value="${pick}"]`).click();
    await page.evaluate((k) => ((window.__captureLength = k), (window.__lengthRun = k ? "armed" : null)), pick === n ? null : n);
    return;
  }
  await page.locator(".device-card .memory-btn").click();
  await page.locator(".memory-dialog .memory-capture").evaluate((el, v) => {
    el.value = String(v);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  }, n);
  await page.locator(".memory-dialog .ok-btn", { hasText: "OK" }).click();
}

/** Runs the start flow from the run button; a demo tab's offer of demo signals is declined. */
export async function clickStart(page) {
  await page.locator(".run-btn", { hasText: "Start capture" }).click();
  const demo = page.locator(".demo-capture");
  if (await demo.count()) await demo.getByRole("button", { name: "Start without script" }).click();
}

/** Sets the length and starts a capture, as a user does from the dock. */
export async function startCapture(page, samples) {
  await setCaptureLength(page, samples);
  await clickStart(page);
  // The page fitted its view to the listed length it shows; once the shorter capture is done, it shows that.
  if (!(await page.evaluate(() => !!window.__captureLength))) return;
  const ended = await untilMoving(page, "the capture's end",
    () => !["armed", "running"].includes(window.__lengthRun) || document.querySelector('[role="dialog"]'), captureProgress)
    .then(() => page.evaluate(() => window.__lengthRun))
    .catch(() => null);
  if (ended === "done") await page.locator('.icon-btn[title="Show the entire acquisition"]').click();
}

// Adds the filled decoder form and waits for the first protocol row's decode
// to finish: the row and the number of items it says.
export async function addDecoderAndWait(page, form) {
  await form.getByRole("button", { name: "Add" }).click();
  await form.waitFor({ state: "detached" });
  const row = page.locator(".proto-card .proto-row").first();
  // For as long as the row's progress moves.
  await untilMoving(page, "the decode's end",
    () => { const r = document.querySelector(".proto-card .proto-row"); return / items$/.test(r?.querySelector(".proto-sub")?.textContent ?? "") && !!r.querySelector(".proto-relaunch"); },
    () => document.querySelector(".proto-card .proto-row")?.textContent ?? "");
  const items = Number((await row.locator(".proto-sub").innerText()).split(" ")[0]);
  return { row, items };
}

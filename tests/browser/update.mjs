// The update check, banner and dialog in headless Chromium: the manifest
// comes from a loopback HTTP server, the desktop program's updater is a
// stand-in of the injected bridge's shape.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { QUIET, SUITE_BACKSTOP, TEST_BACKSTOP, QuarvelServer, freePort, openPage, startStack, stopStack, tempDir } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = TEST_BACKSTOP;

/** Serves the manifest the test sets, with the header a page of another origin needs. */
function manifestServer() {
  const state = { manifest: null, requests: 0 };
  const server = http.createServer((req, res) => {
    if (req.url !== "/dist/quarvel-6/latest.json" || state.manifest === null) {
      res.writeHead(404, { "access-control-allow-origin": "*" }).end();
      return;
    }
    state.requests++;
    res.writeHead(200, { "content-type": "application/json", "access-control-allow-origin": "*", "cache-control": "max-age=3600" });
    res.end(JSON.stringify(state.manifest));
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ state, url: `http://127.0.0.1:${server.address().port}`, close: () => server.close() })),
  );
}

/** The injected bridge with an updater that reports progress and answers as `plan` says. */
function fakeUpdater([updateServer, plan]) {
  localStorage.setItem("quarvel.settings.updateServer", JSON.stringify(updateServer));
  window.__hostCalls = [];
  const listeners = [];
  const fire = (event, payload) => listeners.filter((l) => l.event === event).forEach((l) => l.cb({ event, payload, id: l.id }));
  let release = null;
  window.__finishDownload = () => release?.();
  const invoke = async (cmd, args) => {
    window.__hostCalls.push([cmd, args ?? null]);
    if (cmd === "update_install_kind") return { kind: plan.kind, prefix: null };
    if (cmd === "update_download") {
      fire("update://progress", { received: 1048576, total: 4194304 });
      await new Promise((r) => (release = r));
      if (plan.downloadError) throw new Error(plan.downloadError);
      fire("update://progress", { received: 4194304, total: 4194304 });
      return "/cache/quarvel-6.0.20.tar.gz";
    }
    if (cmd === "update_apply") return plan.action;
    return null;
  };
  const listen = async (event, cb) => {
    const l = { event, cb, id: listeners.length + 1 };
    listeners.push(l);
    return () => listeners.splice(listeners.indexOf(l), 1);
  };
  Object.defineProperty(window, "__QUARVEL__", {
    value: Object.freeze({ invoke, listen, once: listen, emit: async () => null, emitTo: async () => null, label: "main" }),
  });
}

const MANIFEST = {
  version: "6.0.20",
  notes: "Fixes.",
  changes: [
    { tag: "feature", text: "The program updates itself" },
    { tag: "fix", text: "Tiles no longer flicker" },
  ],
  downloads: { linux_tarball: { url: "http://127.0.0.1:1/quarvel-6.0.20.tar.gz", sha256: "ab".repeat(32) } },
};

describe("update check and dialog", SUITE_BACKSTOP, () => {
  let site, context, port, server;
  let updates;

  const siteOrigin = () => site.origin;
  before(async () => {
    updates = await manifestServer();
    ({ site, context, port, server } = await startStack(binary));
  });
  after(async () => {
    await stopStack({ site, context, server });
    updates?.close();
  });

  async function open(plan) {
    const before = updates.state.requests;
    const { page, errors } = await openPage(context, site.origin, port, [fakeUpdater, [updates.url, plan]]);
    // The check has been answered once the manifest was served and the kind asked.
    for (const end = Date.now() + QUIET; updates.state.requests === before && Date.now() < end; ) await page.waitForTimeout(25);
    assert.equal(updates.state.requests, before + 1, "the page asked for the manifest once");
    return { page, errors };
  }

  test("the same or an older version shows no banner", STEP, async () => {
    for (const version of ["6.0.19", "6.0.2", "5.9"]) {
      updates.state.manifest = { ...MANIFEST, version };
      const { page, errors } = await open({ kind: "portable", action: "restart" });
      await page.waitForTimeout(500);
      assert.equal(await page.locator(".upd-banner").count(), 0, version);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("About tells an answered check from one that could not be made", STEP, async () => {
    for (const [manifest, line] of [
      [{ ...MANIFEST, version: "6.0.19" }, "up to date"],
      [null, "the update check could not be made"], // the update server answers 404
    ]) {
      updates.state.manifest = manifest;
      const before = updates.state.requests;
      const { page, errors } = await openPage(context, site.origin, port, [fakeUpdater, [updates.url, { kind: "portable", action: "restart" }]]);
      await page.getByTitle("About Quarvel").click();
      const about = page.getByRole("dialog", { name: "About" });
      await about.locator(".about-top").getByText(line, { exact: true }).waitFor({ timeout: QUIET });
      assert.equal(await about.getByText(line === "up to date" ? "the update check could not be made" : "up to date").count(), 0);
      if (manifest) assert.equal(updates.state.requests, before + 1);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test("a newer version: banner, dialog, download with progress, install and restart", STEP, async () => {
    updates.state.manifest = MANIFEST;
    const { page, errors } = await open({ kind: "portable", action: "restart" });
    const banner = page.locator(".upd-banner");
    await banner.waitFor({ state: "visible", timeout: QUIET });
    assert.match(await banner.innerText(), /Quarvel 6\.0\.20 is available, you have 6\.0\.19/);
    await banner.getByRole("button", { name: "Update…" }).click();
    const dialog = page.getByRole("dialog", { name: "Quarvel 6.0.20" });
    await dialog.waitFor({ state: "visible", timeout: QUIET });
    const text = await dialog.evaluate((d) => d.textContent);
    assert.match(text, /You have 6\.0\.19\./);
    assert.match(text, /New[\s\S]*The program updates itself[\s\S]*Fixed[\s\S]*Tiles no longer flicker/);
    assert.match(text, /unpacks it over this folder/);
    await dialog.getByRole("button", { name: "Download", exact: true }).click();
    await page.waitForFunction(() => document.querySelector(".upd-progress-text")?.textContent === "1.0 MB of 4.0 MB", null, { timeout: QUIET });
    assert.equal(await dialog.getByRole("button", { name: "Close" }).isDisabled(), true);
    assert.equal(await page.evaluate(() => document.querySelector(".upd-bar").style.width), "25%");
    await page.evaluate(() => window.__finishDownload());
    await page.waitForFunction(() => document.querySelector(".upd-progress-text")?.textContent === "Downloaded.", null, { timeout: QUIET });
    await dialog.getByRole("button", { name: "Close and replace the files" }).click();
    await page.waitForFunction(() => window.__hostCalls.some(([c]) => c === "restart_app"), null, { timeout: QUIET });
    const calls = await page.evaluate(() => window.__hostCalls.filter(([c]) => c.startsWith("update_") || c === "restart_app"));
    assert.deepEqual(calls, [
      ["update_install_kind", null],
      ["update_download", { url: MANIFEST.downloads.linux_tarball.url, sha256: MANIFEST.downloads.linux_tarball.sha256 }],
      ["update_apply", { path: "/cache/quarvel-6.0.20.tar.gz" }],
      ["restart_app", null],
    ]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a download that does not match says so and may be tried again; Later hides the banner", STEP, async () => {
    updates.state.manifest = MANIFEST;
    const mismatch = "the download does not match what the manifest describes (expected ab, got cd); nothing was installed";
    const { page } = await open({ kind: "portable", action: "restart", downloadError: mismatch });
    const banner = page.locator(".upd-banner");
    await banner.waitFor({ state: "visible", timeout: QUIET });
    await banner.getByRole("button", { name: "Update…" }).click();
    const dialog = page.getByRole("dialog", { name: "Quarvel 6.0.20" });
    await dialog.getByRole("button", { name: "Download", exact: true }).click();
    await page.evaluate(() => window.__finishDownload());
    await dialog.getByRole("button", { name: "Try again" }).waitFor({ state: "visible", timeout: QUIET });
    assert.equal(await dialog.locator(".upd-error").innerText(), mismatch);
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached", timeout: QUIET });
    await banner.getByRole("button", { name: "Later" }).click();
    await banner.waitFor({ state: "detached", timeout: QUIET });
    await page.close();
  });

  test("the script banner counts stale and new online scripts by the library's version rule", STEP, async () => {
    // Installed: A 1.0 and I2C 2.0. Online: A 1.1 (stale), I2C 2.0.5 (the same
    // by the first two numbers), B and C (new).
    const library = tempDir("quarvel-library-");
    fs.writeFileSync(path.join(library, "a.js"), "// <NAME>A</NAME><VERSION>1.0</VERSION>\n");
    fs.writeFileSync(path.join(library, "i2c.js"), "// <NAME>I2C</NAME><VERSION>2.0</VERSION>\n");
    const site = http.createServer((req, res) => {
      const entry = (name, version) => `<script url="http://127.0.0.1:${site.address().port}/${name}.js"><name>${name}</name><version>${version}</version></script>`;
      res.writeHead(200, { "content-type": "application/xml" });
      res.end(`<quarvel>${entry("A", "1.1")}${entry("I2C", "2.0.5")}${entry("B", "1.0")}${entry("C", "1.0")}</quarvel>`);
    });
    await new Promise((r) => site.listen(0, "127.0.0.1", r));
    const listPort = await freePort();
    const listed = new QuarvelServer(binary, listPort, siteOrigin(), {
      QUARVEL_SCRIPTS_DIR: library,
      QUARVEL_SCRIPTS_URL: `http://127.0.0.1:${site.address().port}/script_list.xml`,
    });
    try {
      await listed.ready();
      updates.state.manifest = { ...MANIFEST, version: "6.0.19" };
      const { page, errors } = await openPage(context, siteOrigin(), listPort, [fakeUpdater, [updates.url, { kind: "portable", action: "restart" }]]);
      const banner = page.locator(".upd-script-banner");
      await banner.waitFor({ state: "visible", timeout: QUIET });
      assert.match(await banner.innerText(), /1 protocol to update, 2 new online/);
      await banner.getByRole("button", { name: "View…" }).click();
      await banner.waitFor({ state: "detached", timeout: QUIET });
      assert.deepEqual(errors, []);
      await page.close();
    } finally {
      await listed.stop();
      site.close();
    }
  });

  test("an installation that cannot replace itself offers only the download page", STEP, async () => {
    updates.state.manifest = MANIFEST;
    const { page } = await open({ kind: "unknown", action: "quit" });
    await page.locator(".upd-banner").getByRole("button", { name: "Update…" }).click();
    const dialog = page.getByRole("dialog", { name: "Quarvel 6.0.20" });
    await dialog.waitFor({ state: "visible", timeout: QUIET });
    assert.match(await dialog.innerText(), /cannot replace itself/);
    assert.equal(await dialog.getByRole("button", { name: "Download", exact: true }).count(), 0);
    await dialog.getByRole("button", { name: "Open the download page" }).click();
    await page.waitForFunction(() => window.__hostCalls.some(([c]) => c === "plugin:opener|open_url"), null, { timeout: QUIET });
    const opened = await page.evaluate(() => window.__hostCalls.find(([c]) => c === "plugin:opener|open_url")[1]);
    assert.deepEqual(opened, { url: "https://downloads.quarvel.example/quarvel/download" });
    await page.evaluate(() => localStorage.removeItem("quarvel.settings.updateServer"));
    await page.close();
  });
});

// The road back after the server dies under open workspaces, with real pointer input: what was lost,
// the autosave opened from it, and the same again after a second crash in one page session.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { QUIET, SUITE_BACKSTOP, TEST_BACKSTOP, openDemo, openPage, repo, shot, socketUrl, startCapture, startStack, stopStack, tempDir } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");

/** A press held as a person holds it, on the middle of the element. */
async function press(page, locator) {
  const box = await locator.boundingBox();
  assert.ok(box, "the button is on screen");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.waitForTimeout(80);
  await page.mouse.up();
}

/**
 * Another client that sets the autosave settings the page has, every 25 ms: each time the server
 * tells every page its autosave state again, with the same values. Stopped by the returned function.
 */
async function sameAutosaveStateAgainAndAgain(context, origin, port) {
  const page = await context.newPage();
  await page.goto(origin + "/favicon.png");
  await page.evaluate((url) => {
    const ws = new WebSocket(url);
    ws.onopen = () => setInterval(() => ws.send(JSON.stringify({ type: "set_autosave", enabled: true, interval_s: 30, max_mb: 512 })), 25);
  }, socketUrl(port));
  return () => page.close();
}

/** The autosaves the server wrote, by file name. */
const written = (dir) => (fs.existsSync(dir) ? fs.readdirSync(dir).filter((f) => /^ws-\d+\.quarv$/.test(f)) : []);

/** Waits until the server's autosave pass wrote a file newer than `since` (it runs every 30 s here). */
async function autosaved(dir, since) {
  const fresh = () => written(dir).some((f) => fs.statSync(path.join(dir, f)).mtimeMs > since);
  for (let i = 0; i < 900 && !fresh(); i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(fresh(), "an autosave was written");
}

describe("the road back after a server crash", SUITE_BACKSTOP, () => {
  test("a held press opens the autosave from 'The server stopped', after a first and after a second crash", TEST_BACKSTOP, async () => {
    const own = await startStack(binary);
    try {
      const autosaves = path.join(own.server.dataDir, "autosave");
      const { page, errors } = await openPage(own.context, own.site.origin, own.port, () => {
        localStorage.setItem("quarvel.settings.autosaveEnabled", "true");
        localStorage.setItem("quarvel.settings.autosaveIntervalMin", "0.5");
      });
      // Counts the autosave buttons the page makes: one a dialog, not one a frame.
      await page.evaluate(() => {
        window.__autosaveButtons = 0;
        new MutationObserver((records) => {
          for (const r of records)
            for (const n of r.addedNodes)
              if (n instanceof HTMLElement)
                window.__autosaveButtons += [n, ...n.querySelectorAll("button")].filter((b) => b.tagName === "BUTTON" && b.textContent === "Open the autosave").length;
        }).observe(document.body, { subtree: true, childList: true });
      });
      await openDemo(page, "egret");
      await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
      await startCapture(page, "100k");
      await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });

      for (const round of [1, 2]) {
        await autosaved(autosaves, Date.now() - 1000);
        own.server.proc.kill("SIGKILL");
        await own.server.exited;
        own.server.spawn();
        await own.server.ready();

        const stopped = page.getByRole("dialog", { name: "The server stopped" });
        await stopped.waitFor({ timeout: QUIET });
        const open = stopped.getByRole("button", { name: "Open the autosave" }).first();
        await open.waitFor({ timeout: QUIET });
        const made = await page.evaluate(() => window.__autosaveButtons);
        // Nothing else may lie over it, nor stack on it.
        await page.waitForTimeout(1000);
        assert.equal(await page.evaluate(() => window.__autosaveButtons), made, `round ${round}: the button stays the same element`);
        assert.equal(await page.locator('[role="dialog"]').count(), 1, `round ${round}: one dialog at a time`);
        await shot(page, `recovery-stopped-${round}.png`);
        const tabs = await page.locator(".tab").count();
        const stop = await sameAutosaveStateAgainAndAgain(own.context, own.site.origin, own.port);
        try {
          await press(page, open);
          await page.waitForFunction((n) => document.querySelectorAll(".tab").length === n + 1, tabs, { timeout: QUIET });
        } finally {
          await stop();
        }
        await stopped.getByRole("button", { name: "OK" }).click();
        // The opened autosave holds the capture again: the next round's crash takes it with it.
        await page.locator(".tab").last().click();
        await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
      }
      assert.deepEqual(errors, []);
      await page.close();
    } finally {
      await stopStack(own);
    }
  });

  test("a pattern preview asks before it replaces a capture, Cancel keeps it, and a shown preview is named", TEST_BACKSTOP, async () => {
    const library = tempDir("quarvel-page-library-");
    fs.copyFileSync(path.join(repo, "tests", "scripts", "pattern_steps.js"), path.join(library, "pattern_steps.js"));
    const own = await startStack(binary, { QUARVEL_SCRIPTS_DIR: library });
    try {
      const { page, errors } = await openPage(own.context, own.site.origin, own.port);
      await openDemo(page, "ospreys");
      await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
      await startCapture(page, "100k");
      await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
      const bar = page.locator(".capture-bar");
      await bar.getByText(/ captured$/).waitFor();
      const card = page.locator(".pattern-card");
      await card.getByRole("button", { name: "+ Add script…" }).click();
      await page.getByRole("dialog", { name: "Add pattern generator script" }).locator(".protoadd-item", { hasText: "Two-phase steps" }).dblclick();
      const form = page.getByRole("dialog", { name: "Two-phase steps configuration" });
      await form.locator('[data-item="half"] input').fill("500");
      await form.getByRole("button", { name: "Add" }).click();
      await form.waitFor({ state: "detached" });
      const preview = card.getByRole("button", { name: "Preview pattern generation" });
      await page.waitForFunction(() => !document.querySelector(".pattern-preview")?.disabled, null, { timeout: QUIET });
      const sent = () => page.evaluate(() => window.__previews ?? 0);
      await page.evaluate(() => {
        const send = WebSocket.prototype.send;
        WebSocket.prototype.send = function (d) {
          if (typeof d === "string" && d.includes('"preview_pattern"')) window.__previews = (window.__previews ?? 0) + 1;
          return send.call(this, d);
        };
      });

      await preview.click();
      const ask = page.getByRole("dialog", { name: "Replace the capture with a preview?" });
      await ask.waitFor({ timeout: QUIET });
      assert.match(await ask.innerText(), /The preview replaces the capture in this workspace/);
      await shot(page, "preview-ask.png");
      await ask.getByRole("button", { name: "Cancel" }).click();
      await ask.waitFor({ state: "detached" });
      assert.equal(await sent(), 0, "Cancel sends no preview");
      assert.match(await bar.innerText(), / captured$/);

      await preview.click();
      await ask.getByRole("button", { name: "Show the preview" }).click();
      await bar.getByText(/pattern preview shown, not a capture/).waitFor({ timeout: QUIET });
      assert.equal(await sent(), 1);
      assert.match(await page.locator(".tab .tab-name").first().innerText(), /\(preview\)$/);
      await shot(page, "preview-shown.png");
      // Over a preview no capture is left, but the unsaved changes still are: asked again, as such.
      await page.waitForFunction(() => !document.querySelector(".pattern-preview")?.disabled, null, { timeout: QUIET });
      await preview.click();
      await ask.waitFor({ timeout: QUIET });
      assert.doesNotMatch(await ask.innerText(), /replaces the capture/);
      assert.match(await ask.innerText(), /unsaved changes are lost unless you save the workspace first/);
      await ask.getByRole("button", { name: "Show the preview" }).click();
      await page.waitForFunction(() => window.__previews === 2, null, { timeout: QUIET });
      assert.deepEqual(errors, []);
      await page.close();
    } finally {
      await stopStack(own);
    }
  });
});

// Scripts in headless Chromium against a real server: the add-script dialog
// and its forms, the Protocols, Pattern Generator and Signal builders cards,
// and the script manager against sim's loopback script list.
import { after, afterEach, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { QUIET, SUITE_BACKSTOP, TEST_BACKSTOP, addDecoderAndWait, closeServerWorkspaces, openDemo, openPage, repo, shot, socketUrl, startCapture, startStack, stopStack, tempDir, untilValue } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = TEST_BACKSTOP;

const header = (name, version) => `/*\n<NAME>${name}</NAME>\n<VERSION>${version}</VERSION>\n<DESCRIPTION>${name} for the tests</DESCRIPTION>\n*/\n`;
const decoderBody = "function on_draw_gui_decoder() {}\nfunction on_decode_signals() {}\n";

/** sim's loopback list server over a folder; the first line it prints is its port. */
async function listServer(folder) {
  const proc = spawn("/usr/bin/python3", [path.join(repo, "sim", "script_list_server.py"), "serve", folder], { stdio: ["ignore", "pipe", "ignore"] });
  const line = await new Promise((resolve, reject) => {
    readline.createInterface({ input: proc.stdout }).once("line", resolve);
    proc.once("exit", () => reject(new Error("the list server ended")));
  });
  return { url: (p) => `http://127.0.0.1:${Number(line)}${p}`, stop: () => proc.kill("SIGKILL") };
}

/** Writes the online list: each entry's script file and its line in script_list.xml. */
function publish(site, list, entries) {
  let xml = "";
  for (const e of entries) {
    fs.writeFileSync(path.join(site, e.file), header(e.name, e.version) + decoderBody);
    xml += `<script url="${list.url("/" + e.file)}"><name>${e.name}</name><version>${e.version}</version><author>Ann</author>` +
      `<description>${e.name} online</description><release_notes><note>Now with ${e.version}</note></release_notes></script>`;
  }
  fs.writeFileSync(path.join(site, "script_list.xml"), `<quarvel>${xml}</quarvel>`);
}

/**
 * A second client attached to a workspace, as another part of the page would send it;
 * with `reply` (a message type, or the fields a message must have), the first such
 * message after it is returned.
 */
async function sendToWorkspace(page, port, msg, reply = null) {
  return page.evaluate(
    async ([url, msg, reply, quiet]) => {
      const ws = new WebSocket(url);
      const got = [];
      ws.onmessage = (e) => typeof e.data === "string" && got.push(JSON.parse(e.data));
      await new Promise((r, j) => ((ws.onopen = r), (ws.onerror = j)));
      const until = async (what, check) => {
        for (const end = Date.now() + quiet; !check(); await new Promise((r) => setTimeout(r, 20)))
          if (Date.now() > end) throw new Error(`no ${what} from the server`);
        return check();
      };
      ws.send(JSON.stringify({ type: "workspace_list", id: 1 }));
      const [w] = (await until("workspace list", () => got.find((m) => m.type === "workspaces"))).workspaces;
      ws.send(JSON.stringify({ type: "open_workspace", attach: w.workspace_id }));
      await until("hello", () => got.some((m) => m.type === "hello"));
      const from = got.length;
      ws.send(JSON.stringify(msg));
      const fits = (m) => (typeof reply === "string" ? m.type === reply : Object.entries(reply).every(([k, v]) => m[k] === v));
      const answer = reply ? await until(JSON.stringify(reply), () => got.slice(from).find(fits)) : null;
      ws.close();
      return answer;
    },
    [socketUrl(port), msg, reply, QUIET],
  );
}

/** Pixels the overlay canvas draws in its top part (where the first rows and their items are). */
const overlayInk = (page) =>
  page.evaluate(() => {
    const c = document.querySelector(".wf-overlay");
    const px = c.getContext("2d").getImageData(0, 0, c.width, Math.min(c.height, 120)).data;
    let n = 0;
    for (let i = 3; i < px.length; i += 4) if (px[i] > 0) n++;
    return n;
  });

describe("scripts in Chromium", SUITE_BACKSTOP, () => {
  let site, context, port, server;
  let list;
  let library;
  let online;

  before(async () => {
    library = tempDir("quarvel-page-library-");
    for (const f of fs.readdirSync(path.join(repo, "tests", "scripts"))) fs.copyFileSync(path.join(repo, "tests", "scripts", f), path.join(library, f));
    fs.writeFileSync(path.join(library, "stale.js"), header("Stale", "1.0") + decoderBody);
    // A pattern generator that decodes what it generates too.
    fs.writeFileSync(
      path.join(library, "steps_decoded.js"),
      header("Decoded steps", "1.0") +
        fs.readFileSync(path.join(library, "pattern_steps.js"), "utf8").replace(/^\/\*[\s\S]*?\*\/\n/, "") +
        '\nfunction on_draw_gui_decoder() { Quarvel.gui_add_text_input("half", "Half period (ticks)", "1000"); }\nfunction on_decode_signals() {}\n',
    );
    // A decoder whose form never finishes drawing.
    fs.writeFileSync(path.join(library, "two_pages.js"), fs.readFileSync(path.join(library, "form_pages.js"), "utf8") + "\nfunction on_decode_signals() {}\n");
    fs.writeFileSync(path.join(library, "endless_decoder_form.js"), "function on_draw_gui_decoder() { for (;;) {} }\nfunction on_decode_signals() {}\n");
    online = tempDir("quarvel-page-online-");
    list = await listServer(online);
    publish(online, list, [
      { file: "stale.js", name: "Stale", version: "2.0" },
      { file: "fresh.js", name: "Fresh", version: "1.0" },
    ]);
    ({ site, context, port, server } = await startStack(binary, {
      QUARVEL_SCRIPTS_DIR: library,
      QUARVEL_SCRIPTS_URL: list.url("/script_list.xml"),
      QUARVEL_EDITOR: "/bin/true",
    }));
  });
  afterEach(async () => {
    if (server) await closeServerWorkspaces(context, site.origin, port);
  });
  after(async () => {
    await stopStack({ site, context, server });
    list?.stop();
  });

  test("the add-script dialog lists the decoders, draws the UART form and adds it; the card hides, stops, relaunches and removes it", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "200k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });

    await page.locator(".proto-card").getByRole("button", { name: "+ Add new…" }).click();
    const dialog = page.getByRole("dialog", { name: "Add new protocol" });
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.className), "protoadd-search");
    const names = await dialog.locator(".protoadd-item .protoadd-name").allInnerTexts();
    assert.ok(names.includes("uart.js") && names.includes("Stale"), names.join(","));
    assert.ok(!names.includes("clock_builder.js"), "a builder is no protocol");
    await dialog.locator(".protoadd-search").fill("UART.");
    assert.deepEqual(await dialog.locator(".protoadd-item .protoadd-name").allInnerTexts(), ["uart.js"]);
    await dialog.locator(".protoadd-item").first().click();
    assert.match(await dialog.locator(".protoadd-details").innerText(), /Version unknown/);
    await shot(page, "add-script-list.png");
    await dialog.getByRole("button", { name: "Next" }).click();

    const form = page.getByRole("dialog", { name: "uart.js configuration" });
    await form.locator(".gui-form").waitFor();
    assert.deepEqual(await form.locator(".gui-caption").allInnerTexts(), ["Channel", "Baud rate"]);
    assert.equal(await form.locator('[data-item="baud"] input').inputValue(), "115200");
    assert.equal(await form.locator('[data-item="ch"] select').inputValue(), "0");
    // The measured rate is offered, and a choice sets the field. The demo's line is
    // pseudo-random with a seed from the clock, so its rate is the server's to say.
    const rate = await sendToWorkspace(page, port, { type: "detect_baud", id: 7, channel: 0 }, "baud_detect");
    assert.ok(rate?.real > 0 && rate.nearest > 0, JSON.stringify(rate));
    const grouped = (n) => Math.round(n).toLocaleString("en-US");
    await form.getByRole("button", { name: "Auto" }).click();
    const offer = form.locator(".gui-baud-offer");
    await offer.waitFor();
    await shot(page, "add-script-form.png");
    assert.deepEqual(await offer.locator("button").allInnerTexts(), [`${grouped(rate.real)} (measured)`, `${grouped(rate.nearest)} (standard)`, "Cancel"]);
    await offer.getByRole("button", { name: `${grouped(rate.nearest)} (standard)` }).click();
    await offer.waitFor({ state: "detached" });
    const baud = String(rate.nearest);
    assert.equal(await form.locator('[data-item="baud"] input').inputValue(), baud);
    const bare = await overlayInk(page);
    const { row, items } = await addDecoderAndWait(page, form);
    assert.ok(items > 0, `items: ${items}`);
    assert.equal(await row.locator(".proto-bar.done").count(), 1);
    // The items are drawn on a later frame.
    const shown = await untilValue("the items drawn", () => overlayInk(page), (n) => n > bare);
    await shot(page, "protocols-card.png");

    // Hidden: the row dims and the items leave the waveform.
    await row.getByTitle("Hide this decoder's items").click();
    await page.locator(".proto-row.proto-hidden").waitFor();
    await untilValue(`the items gone (${shown} pixels of ink shown)`, () => overlayInk(page), (n) => n < shown);
    await row.getByTitle("Show this decoder's items").click();
    await page.locator(".proto-row.proto-hidden").waitFor({ state: "detached" });

    // Relaunched, it runs again (a stop button while it runs) and ends with the same count.
    await row.getByTitle("Relaunch this decoder").click();
    await row.locator(".proto-relaunch").waitFor({ timeout: QUIET });
    assert.equal(Number((await row.locator(".proto-sub").innerText()).split(" ")[0]), items);

    // The configuration opens on the instance and saves.
    await row.getByTitle("Edit this decoder's configuration").click();
    const edit = page.getByRole("dialog", { name: "uart.js configuration" });
    await edit.locator('[data-item="baud"] input').waitFor();
    assert.equal(await edit.locator('[data-item="baud"] input').inputValue(), baud);
    assert.equal(await edit.getByRole("button", { name: "Cancel" }).count(), 1);
    await edit.getByRole("button", { name: "Save" }).click();
    await edit.waitFor({ state: "detached" });

    await row.getByTitle("Remove this decoder").click();
    await page.locator(".proto-card .proto-row").waitFor({ state: "detached", timeout: QUIET });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a form that never returns is stopped and reported, and the dialog stays usable", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await page.locator(".proto-card").getByRole("button", { name: "+ Add new…" }).click();
    const dialog = page.getByRole("dialog", { name: "Add new protocol" });
    await dialog.locator(".protoadd-search").fill("endless_decoder_form");
    await dialog.locator(".protoadd-item").first().dblclick();
    await dialog.getByRole("button", { name: "Running script…" }).waitFor();
    const status = dialog.locator(".protoadd-status.error");
    await status.waitFor({ timeout: QUIET });
    assert.ok((await status.innerText()).length > 0);
    await shot(page, "add-script-endless.png");
    // Still usable: another script's form opens.
    await dialog.locator(".protoadd-search").fill("two_pages");
    await dialog.locator(".protoadd-item").first().click();
    await dialog.getByRole("button", { name: "Next" }).click();
    const form = page.getByRole("dialog", { name: "two_pages.js configuration" });
    await form.locator(".protoadd-page", { hasText: "page 1/2" }).waitFor();
    assert.equal(await form.locator('[data-item="rate"] input').inputValue(), "9.6");
    await form.getByRole("button", { name: "Next" }).click();
    await form.locator(".protoadd-page", { hasText: "page 2/2" }).waitFor();
    assert.deepEqual(await form.locator('[data-item="mode"] option').allInnerTexts(), ["fast", "slow"]);
    await form.getByRole("button", { name: "‹ Back" }).click();
    await form.locator(".protoadd-page", { hasText: "page 1/2" }).waitFor();
    await page.keyboard.press("Escape");
    await form.waitFor({ state: "detached" });
    assert.equal(await page.locator(".proto-card .proto-row").count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a pattern generator is added, previewed and switched on and off", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "ospreys");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    const card = page.locator(".pattern-card");
    await card.waitFor({ timeout: QUIET });
    assert.equal(await card.getByRole("button", { name: "Preview pattern generation" }).isDisabled(), true);
    await card.getByRole("button", { name: "+ Add script…" }).click();
    const dialog = page.getByRole("dialog", { name: "Add pattern generator script" });
    const offered = await dialog.locator(".protoadd-item .protoadd-name").allInnerTexts();
    assert.ok(offered.includes("Two-phase steps") && !offered.includes("uart.js"), offered.join(","));
    await dialog.locator(".protoadd-item", { hasText: "Two-phase steps" }).click();
    await dialog.getByRole("button", { name: "Next" }).click();
    const form = page.getByRole("dialog", { name: "Two-phase steps configuration" });
    await form.locator('[data-item="half"] input').fill("0");
    await form.getByRole("button", { name: "Add" }).click();
    await form.locator(".protoadd-error", { hasText: "The half period must be at least 1 tick." }).waitFor();
    await form.locator('[data-item="half"] input').fill("500");
    await form.getByRole("button", { name: "Add" }).click();
    await form.waitFor({ state: "detached" });
    const row = card.locator(".pattern-row");
    await row.locator(".proto-name", { hasText: "Steps of 500" }).waitFor();
    assert.equal(await row.locator(".pattern-state").innerText(), "Armed");
    assert.equal(await page.locator(".dock-card-head").getByTitle("Pattern generation is armed").count(), 1);
    await shot(page, "pattern-card.png");
    await card.getByRole("button", { name: "Preview pattern generation" }).click();
    await page.waitForFunction(() => !document.querySelector(".pattern-preview")?.disabled, null, { timeout: QUIET });
    await row.getByTitle("Turn generation off; the script and its settings are kept").click();
    await row.locator(".pattern-state", { hasText: "Off" }).waitFor();
    assert.equal(await card.getByRole("button", { name: "Preview pattern generation" }).isDisabled(), true);
    assert.equal(await card.getByRole("button", { name: "Resume generation" }).isDisabled(), true);
    await row.getByTitle("Turn generation back on").click();
    await row.locator(".pattern-state", { hasText: "Armed" }).waitFor();
    await row.getByTitle(/^Remove the script/).click();
    await card.getByRole("button", { name: "+ Add script…" }).waitFor();
    assert.equal(await page.getByRole("dialog", { name: "Add the decoder too" }).count(), 0);

    // A script that also decodes is offered as a protocol, with the values just entered.
    await card.getByRole("button", { name: "+ Add script…" }).click();
    await page.getByRole("dialog", { name: "Add pattern generator script" }).locator(".protoadd-item", { hasText: "Decoded steps" }).dblclick();
    const both = page.getByRole("dialog", { name: "Decoded steps configuration" });
    await both.locator('[data-item="half"] input').fill("250");
    await both.getByRole("button", { name: "Add" }).click();
    const offer = page.getByRole("dialog", { name: "Add the decoder too" });
    assert.match(await offer.innerText(), /Decoded steps can also decode the pattern it generates/);
    await offer.getByRole("button", { name: "Add decoder" }).click();
    const preset = page.getByRole("dialog", { name: "Decoded steps configuration" });
    await preset.locator('[data-item="half"] input').waitFor();
    assert.equal(await preset.locator('[data-item="half"] input').inputValue(), "250");
    assert.equal(await preset.getByRole("button", { name: "Cancel" }).count(), 1);
    await preset.getByRole("button", { name: "Add" }).click();
    await preset.waitFor({ state: "detached" });
    await page.locator(".proto-card .proto-row").waitFor();
    await card.locator(".pattern-row").getByTitle(/^Remove the script/).click();
    await page.locator(".proto-card .proto-row").getByTitle("Remove this decoder").click();
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a signal builder is added and writes its rows", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "curlew-1");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    const card = page.locator(".builders-card");
    await card.waitFor({ timeout: QUIET });
    // The generator's memory, as the capture set-up gives it; the server tells its clients the layout.
    const layout = { samples: 10000, sample_rate: 1000000 };
    await sendToWorkspace(page, port, { type: "set_generation_layout", ...layout }, { type: "generation", ...layout });
    await card.getByRole("button", { name: "+ Add script…" }).click();
    const dialog = page.getByRole("dialog", { name: "Add signal builder script" });
    await dialog.locator(".protoadd-item", { hasText: "clock_builder.js" }).dblclick();
    const form = page.getByRole("dialog", { name: "clock_builder.js configuration" });
    await form.locator('[data-item="ch"] select').selectOption("1");
    await form.getByRole("button", { name: "Add" }).click();
    await form.waitFor({ state: "detached" });
    const row = card.locator(".builder-row");
    await row.locator(".builder-state.on").waitFor({ timeout: QUIET });
    assert.equal(await row.locator(".builder-state").innerText(), "CH2");
    await shot(page, "builders-card.png");
    await row.getByTitle("Build the signal again with the current memory and rate").click();
    await row.locator(".builder-state.on").waitFor({ timeout: QUIET });
    await row.getByTitle("Remove the builder; what it wrote stays").click();
    await row.waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a renamed channel has its new name in the decoder and builder forms, when adding and after reopening", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "curlew-1");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await page.locator(".wf-header .wf-long").first().click();
    await page.locator(".wf-rename").fill("Console TX");
    await page.keyboard.press("Enter");
    const firstOption = (form) => form.locator('[data-item="ch"] select option').first().innerText();

    await page.locator(".proto-card").getByRole("button", { name: "+ Add new…" }).click();
    const dialog = page.getByRole("dialog", { name: "Add new protocol" });
    await dialog.locator(".protoadd-search").fill("UART.");
    await dialog.locator(".protoadd-item").first().dblclick();
    const form = page.getByRole("dialog", { name: "uart.js configuration" });
    await form.locator('[data-item="ch"] select').waitFor();
    assert.equal(await firstOption(form), "CH1 (Console TX)");
    await form.getByRole("button", { name: "Add" }).click();
    await form.waitFor({ state: "detached" });
    const row = page.locator(".proto-card .proto-row").first();
    await row.getByTitle("Edit this decoder's configuration").click();
    await form.locator('[data-item="ch"] select').waitFor();
    assert.equal(await firstOption(form), "CH1 (Console TX)");
    await shot(page, "form-renamed-channel.png");
    await form.getByRole("button", { name: "Cancel" }).click();
    await row.getByTitle("Remove this decoder").click();

    await page.locator(".builders-card").getByRole("button", { name: "+ Add script…" }).click();
    await page.getByRole("dialog", { name: "Add signal builder script" }).locator(".protoadd-item", { hasText: "clock_builder.js" }).dblclick();
    const builder = page.getByRole("dialog", { name: "clock_builder.js configuration" });
    await builder.locator('[data-item="ch"] select').waitFor();
    assert.equal(await firstOption(builder), "CH1 (Console TX)");
    await page.keyboard.press("Escape");
    await builder.waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("a signal builder that cannot build says why on its row", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "curlew-1");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    const card = page.locator(".builders-card");
    // No generator memory set: the builder has nothing to write into.
    await card.getByRole("button", { name: "+ Add script…" }).click();
    await page.getByRole("dialog", { name: "Add signal builder script" }).locator(".protoadd-item", { hasText: "clock_builder.js" }).dblclick();
    const form = page.getByRole("dialog", { name: "clock_builder.js configuration" });
    await form.getByRole("button", { name: "Add" }).click();
    await form.waitFor({ state: "detached" });
    const row = card.locator(".builder-row");
    await row.locator(".builder-state", { hasText: "Failed" }).waitFor({ timeout: QUIET });
    const why = row.locator(".builder-error");
    assert.match(await why.innerText(), /set the generator's memory first/);
    await why.scrollIntoViewIfNeeded();
    assert.ok(await why.isVisible());
    await shot(page, "builder-failed.png");
    await row.getByTitle("Remove the builder; what it wrote stays").click();
    await row.waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the script manager lists, installs, updates, renames, copies, imports, creates, deletes and syncs", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    // The banner counts the stale and the new script and opens the manager on updates.
    const banner = page.locator(".upd-script-banner");
    await banner.waitFor({ timeout: QUIET });
    await banner.getByRole("button", { name: "View…" }).click();
    const mgr = page.getByRole("dialog", { name: "Script manager" });
    await mgr.waitFor();
    const rowOf = (name) => mgr.locator(".smgr-row", { has: page.locator(".smgr-name", { hasText: new RegExp(`^${name}$`) }) });
    const status = mgr.locator(".smgr-status");
    assert.deepEqual(await mgr.locator(".smgr-row .smgr-name").allInnerTexts(), ["Stale"]);
    assert.equal(await rowOf("Stale").locator(".smgr-glyph").innerText(), "⬆");
    await mgr.locator(".smgr-filter").selectOption("all");
    assert.equal(await rowOf("Fresh").locator(".smgr-glyph").innerText(), "⬇");
    assert.equal(await rowOf("uart.js").locator(".smgr-glyph").innerText(), "✓");
    await rowOf("Fresh").click();
    await mgr.locator(".smgr-notes", { hasText: "Now with 1.0" }).waitFor();
    await shot(page, "script-manager.png");

    const until = (text) =>
      status
        .filter({ hasText: text })
        .waitFor({ timeout: QUIET })
        .catch(async (e) => {
          await shot(page, "script-manager-failed.png");
          throw new Error(`${e.message}\nstatus: ${await status.innerText()}`);
        });
    await mgr.getByRole("button", { name: "Install (1)" }).click();
    await until("1 script(s) installed");
    await rowOf("Fresh").locator(".smgr-glyph", { hasText: "✓" }).waitFor();

    // The library has no record of where this copy came from: it counts as the user's own.
    await rowOf("Stale").click();
    await mgr.getByRole("button", { name: "Update (1)" }).click();
    await page.getByRole("dialog", { name: "Overwrite your changes?" }).getByRole("button", { name: "Overwrite" }).click();
    await until("1 script(s) updated");
    await rowOf("Stale").locator(".smgr-glyph", { hasText: "✓" }).waitFor();

    // Edited here and newer online: the update asks before it replaces the edit.
    publish(online, list, [
      { file: "stale.js", name: "Stale", version: "3.0" },
      { file: "fresh.js", name: "Fresh", version: "1.0" },
    ]);
    fs.appendFileSync(path.join(library, "stale.js"), "// mine\n");
    await mgr.getByRole("button", { name: "↻ Sync all" }).click();
    await until("Sync done");
    await rowOf("Stale").locator(".smgr-glyph", { hasText: "✎" }).waitFor({ timeout: QUIET });
    await rowOf("Stale").click();
    await mgr.getByRole("button", { name: "Update (1)" }).click();
    const ask = page.getByRole("dialog", { name: "Overwrite your changes?" });
    await ask.waitFor();
    assert.match(await ask.innerText(), /stale\.js/);
    await ask.getByRole("button", { name: "Overwrite" }).click();
    await until("1 script(s) updated");
    assert.doesNotMatch(fs.readFileSync(path.join(library, "stale.js"), "utf8"), /mine/);

    // Rename, then a copy opened in the editor.
    await rowOf("Fresh").click();
    await mgr.getByRole("button", { name: "Rename…" }).click();
    const rename = page.getByRole("dialog", { name: "Rename fresh.js" });
    await rename.locator("input").fill("fresh_renamed.js");
    await rename.locator("input").press("Enter");
    await until("Renamed to fresh_renamed.js");
    await mgr.getByRole("button", { name: "Edit a copy…" }).click();
    const copy = page.getByRole("dialog", { name: "Edit a copy of Fresh" });
    assert.equal(await copy.locator("input").inputValue(), "fresh_renamed_copy.js");
    await copy.getByRole("button", { name: "Create and edit" }).click();
    await until("fresh_renamed_copy.js opened in the editor");
    assert.ok(fs.existsSync(path.join(library, "fresh_renamed_copy.js")));

    // Import: a picture alone is refused; the script of two files is taken.
    await mgr.locator(".smgr-file-picker").setInputFiles([{ name: "photo.png", mimeType: "image/png", buffer: Buffer.from([137, 80]) }]);
    await status.filter({ hasText: "Only .js files can be imported" }).waitFor();
    await mgr.locator(".smgr-file-picker").setInputFiles([
      { name: "imported.js", mimeType: "text/javascript", buffer: Buffer.from(header("Imported", "1.0") + decoderBody) },
      { name: "photo.png", mimeType: "image/png", buffer: Buffer.from([137, 80]) },
    ]);
    await until("1 script(s) imported");
    await rowOf("Imported").waitFor();

    // New: created in the library and opened in the editor.
    await mgr.getByRole("button", { name: "New…" }).click();
    const made = page.getByRole("dialog", { name: "Create a new script" });
    await made.getByPlaceholder("my_protocol.js").fill("made.js");
    await made.getByPlaceholder("My Protocol").fill("Made here");
    await made.getByRole("button", { name: "Create" }).click();
    await until("made.js opened in the editor");
    await rowOf("Made here").waitFor();

    // Direct file access is granted only after the question, and the list shows who holds it.
    await rowOf("Made here").click();
    await mgr.getByText("Enable direct file system access for this script").click();
    const grant = page.getByRole("dialog", { name: "Allow direct file access?" });
    await grant.getByRole("button", { name: "Allow" }).click();
    await rowOf("Made here").locator(".smgr-access-mark").waitFor({ timeout: QUIET });

    // Delete asks, naming the file.
    await mgr.getByRole("button", { name: "Delete (1)" }).click();
    const del = page.getByRole("dialog", { name: "Delete scripts" });
    assert.match(await del.innerText(), /Delete permanently:\s+made\.js/);
    await del.getByRole("button", { name: "Delete" }).click();
    await until("1 script(s) deleted");
    await rowOf("Made here").waitFor({ state: "detached" });
    assert.ok(!fs.existsSync(path.join(library, "made.js")));

    await mgr.getByRole("button", { name: "↻ Sync all" }).click();
    await until(/Sync done|Library up to date/);
    await shot(page, "script-manager-after.png");
    await page.keyboard.press("Escape");
    await mgr.waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await page.close();
  });
});

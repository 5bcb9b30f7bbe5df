// The program's own script catalogue in headless Chromium: a fresh data
// folder, no list address and no network; the catalogue's decoders are
// offered in "Add new…", and its UART decodes a demo capture into the
// Packet and Hex views.
import { after, afterEach, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { QUIET, SUITE_BACKSTOP, TEST_BACKSTOP, addDecoderAndWait, closeServerWorkspaces, openDemo, openPage, shot, startCapture, startStack, stopStack } from "./harness.mjs";

const binary = path.resolve(process.argv[2] ?? "build/server/main/quarvel-server");
const STEP = TEST_BACKSTOP;

async function openView(page, key) {
  const tab = page.locator(`.bottom-tab[data-view="${key}"]`);
  if ((await tab.count()) === 0) await page.locator(`.views-card [data-view="${key}"]`).click();
  await tab.click();
}

describe("the shipped script catalogue in Chromium", SUITE_BACKSTOP, () => {
  let site, context, port, server;

  before(async () => {
    const env = { QUARVEL_SCRIPTS_URL: "" };  // empty: the built-in address, the shipped catalogue
    ({ site, context, port, server } = await startStack(binary, env));
  });
  afterEach(async () => {
    if (server) await closeServerWorkspaces(context, site.origin, port);
  });
  after(() => stopStack({ site, context, server }));

  test("a fresh data folder offers the catalogue's decoders and its UART fills the Packet and Hex views", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await page.setViewportSize({ width: 1400, height: 900 });
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await startCapture(page, "200k");
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });

    // The first run's sync may still be installing: the dialog lists what the library holds.
    const dialog = page.getByRole("dialog", { name: "Add new protocol" });
    let names = [];
    for (const end = Date.now() + QUIET; Date.now() < end; ) {
      await page.locator(".proto-card").getByRole("button", { name: "+ Add new…" }).click();
      await dialog.waitFor();
      names = await dialog.locator(".protoadd-item .protoadd-name").allInnerTexts();
      if (["UART", "SPI", "I2C"].every((n) => names.includes(n))) break;
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await page.waitForTimeout(250);
    }
    assert.ok(["UART", "SPI", "I2C"].every((n) => names.includes(n)), names.join(","));
    await dialog.locator(".protoadd-search").fill("UART");
    await dialog.locator(".protoadd-item", { hasText: "UART" }).first().click();
    assert.match(await dialog.locator(".protoadd-details").innerText(), /1\.0/);
    await shot(page, "catalogue-add.png");
    await dialog.getByRole("button", { name: "Next" }).click();

    const form = page.getByRole("dialog", { name: "UART configuration" });
    await form.locator(".gui-form").waitFor();
    const captions = await form.locator(".gui-caption").allInnerTexts();
    for (const c of ["Channel", "Baud rate", "Data bits", "Parity", "Stop bits", "Idle level", "Bit order"])
      assert.ok(captions.includes(c), captions.join(","));
    // The demo line's rate is the server's to measure.
    await form.getByRole("button", { name: "Auto" }).click();
    const offer = form.locator(".gui-baud-offer");
    await offer.waitFor();
    await offer.locator("button", { hasText: "(standard)" }).click();
    await offer.waitFor({ state: "detached" });
    const { items } = await addDecoderAndWait(page, form);
    assert.ok(items > 0, `items: ${items}`);

    await openView(page, "packets");
    const packetRow = page.locator(".packetview .prow:not(.prow-ghost)").first();
    await packetRow.waitFor({ timeout: QUIET });
    const cells = await packetRow.locator(".pkt-cell").allInnerTexts();
    assert.equal(cells[0].trim(), "UART");
    assert.match(cells[1], /^0x[0-9A-F]{2}/);
    await shot(page, "catalogue-packets.png");

    await openView(page, "hex");
    const byte = page.locator(".hexview .hexrow .hx:not(.hx-ghost):not(.hx-empty)").first();
    await byte.waitFor({ timeout: QUIET });
    // The hex view's first byte is the first packet's.
    assert.equal((await byte.innerText()).trim(), cells[1].slice(2, 4));
    await shot(page, "catalogue-hex.png");
    assert.deepEqual(errors, []);
    await page.close();
  });

  test("the script manager lists the catalogue's scripts as installed and up to date", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await page.locator(".head-btn[title='Settings']").click();
    await page.locator(".head-menu-item", { hasText: "Script manager" }).click();
    const mgr = page.getByRole("dialog", { name: "Script manager" });
    await mgr.waitFor();
    await mgr.locator(".smgr-filter").selectOption("all");
    const rowOf = (name) => mgr.locator(".smgr-row", { has: page.locator(".smgr-name", { hasText: new RegExp(`^${name}$`) }) });
    for (const name of ["UART", "SPI", "I2C"]) {
      await rowOf(name).waitFor({ timeout: QUIET });
      assert.equal(await rowOf(name).locator(".smgr-glyph").innerText(), "✓", name);
    }
    await rowOf("UART").click();
    await mgr.locator(".smgr-notes", { hasText: "Initial release" }).waitFor({ timeout: QUIET });
    await shot(page, "catalogue-script-manager.png");
    assert.deepEqual(errors, []);
    await page.close();
  });
});

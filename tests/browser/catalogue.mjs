// The program's own script catalogue in headless Chromium: a fresh data
// folder, no list address and no network; the catalogue's decoders are
// offered in "Add new…", its UART decodes a demo capture into the Packet
// and Hex views, and its UART and I2C, added to a demo workspace, decode the
// demo signals they build cleanly.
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

/**
 * Opens "Add new…" until it lists every name in `wanted` (the first run's sync may still be
 * installing the catalogue: the dialog lists what the library holds); the dialog, left open,
 * and the names it lists.
 */
async function openAddNew(page, wanted) {
  const dialog = page.getByRole("dialog", { name: "Add new protocol" });
  let names = [];
  for (const end = Date.now() + QUIET; Date.now() < end; ) {
    await page.locator(".proto-card").getByRole("button", { name: "+ Add new…" }).click();
    await dialog.waitFor();
    names = await dialog.locator(".protoadd-item .protoadd-name").allInnerTexts();
    if (wanted.every((n) => names.includes(n))) break;
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.waitForTimeout(250);
  }
  return { dialog, names };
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

    const { dialog, names } = await openAddNew(page, ["UART", "SPI", "I2C"]);
    assert.ok(["UART", "SPI", "I2C"].every((n) => names.includes(n)), names.join(","));
    await dialog.locator(".protoadd-search").fill("UART");
    await dialog.locator(".protoadd-item", { hasText: "UART" }).first().click();
    assert.match(await dialog.locator(".protoadd-details").innerText(), /1\.1/);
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

  test("the SPI form refuses Clock and chip select on one channel, and says so", STEP, async () => {
    const { page, errors } = await openPage(context, site.origin, port);
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    await page.locator(".proto-card").getByRole("button", { name: "+ Add new…" }).click();
    const dialog = page.getByRole("dialog", { name: "Add new protocol" });
    await dialog.locator(".protoadd-search").fill("SPI");
    await dialog.locator(".protoadd-item", { hasText: "SPI" }).first().dblclick();
    const form = page.getByRole("dialog", { name: "SPI configuration" });
    await form.locator('[data-item="cs"] select').selectOption("0");
    await form.getByRole("button", { name: "Add" }).click();
    await form.locator(".protoadd-error", { hasText: "Clock and chip select are on the same channel" }).waitFor({ timeout: QUIET });
    assert.equal(await page.locator(".proto-card .proto-row").count(), 0);
    await shot(page, "catalogue-spi-refused.png");
    // Without a chip select the same choice is fine.
    await form.getByText("Use chip select").click();
    await form.getByRole("button", { name: "Add" }).click();
    await form.waitFor({ state: "detached" });
    await page.locator(".proto-card .proto-row").waitFor({ timeout: QUIET });
    assert.deepEqual(errors, []);
    await page.close();
  });

  /**
   * Adds the catalogue decoder `name` to a fresh demo workspace through "Add new…" with the form
   * values `channels` (item id to channel index), captures `length` and waits for the decode to
   * finish; the page, its errors and the item count the decoder's row shows.
   */
  async function decodeDemo(name, channels, length) {
    const { page, errors } = await openPage(context, site.origin, port);
    await page.setViewportSize({ width: 1400, height: 900 });
    await openDemo(page, "egret");
    await page.locator('.capture-state[data-state="idle"]').waitFor({ timeout: QUIET });
    const { dialog } = await openAddNew(page, [name]);
    await dialog.locator(".protoadd-search").fill(name);
    await dialog.locator(".protoadd-item", { has: page.locator(".protoadd-name", { hasText: new RegExp(`^${name}$`) }) }).click();
    await dialog.getByRole("button", { name: "Next" }).click();
    const form = page.getByRole("dialog", { name: `${name} configuration` });
    await form.locator(".gui-form").waitFor();
    for (const [id, ch] of Object.entries(channels)) await form.locator(`.gui-row[data-item="${id}"] select`).selectOption(String(ch));
    await form.getByRole("button", { name: "Add" }).click();
    await form.waitFor({ state: "detached" });
    const row = page.locator(".proto-card .proto-row").first();
    await row.waitFor();

    // With a decoder in the workspace the capture runs its demo builder: no offer of one.
    await startCapture(page, length);
    await page.locator('.capture-state[data-state="done"]').waitFor({ timeout: QUIET });
    // The decode of the finished capture: its row shows a count and can be relaunched.
    await page.waitForFunction(
      () => {
        const r = document.querySelector(".proto-card .proto-row");
        return !!r?.querySelector(".proto-relaunch") && / items$/.test(r.querySelector(".proto-sub")?.textContent ?? "") && Number(r.querySelector(".proto-sub").textContent.split(" ")[0]) > 0;
      },
      null,
      { timeout: QUIET },
    );
    const items = Number((await row.locator(".proto-sub").innerText()).split(" ")[0]);
    await page.locator('.icon-btn[title="Show the entire acquisition"]').click();
    return { page, errors, items };
  }

  /** The title and content of the first `n` rows of the Packet view. */
  async function packetRows(page, n) {
    await openView(page, "packets");
    const rows = page.locator(".packetview .prow:not(.prow-ghost)");
    await rows.nth(n - 1).waitFor({ timeout: QUIET });
    const out = [];
    for (let i = 0; i < n; i++) {
      const cells = await rows.nth(i).locator(".pkt-cell").allInnerTexts();
      out.push([cells[0].trim(), cells[1].trim()]);
    }
    return out;
  }

  test("a demo workspace with the UART added shows the lines its demo signal sends, without an error", STEP, async () => {
    const { page, errors, items } = await decodeDemo("UART", {}, "5M");
    // Whole lines of 19 frames: "Quarvel demo 0000", a carriage return and a line feed.
    assert.ok(items >= 3 * 19 && items % 19 === 0, `items: ${items}`);
    await shot(page, "catalogue-demo-uart-wave.png");
    const want = [..."Quarvel demo 0000\r\n"].map((c) => {
      const v = c.charCodeAt(0);
      const h = "0x" + v.toString(16).toUpperCase().padStart(2, "0");
      return ["UART", v >= 0x20 && v < 0x7f ? `${h} '${c}'` : h];
    });
    assert.deepEqual(await packetRows(page, 19), want);
    await shot(page, "catalogue-demo-uart-packets.png");
    await openView(page, "hex");
    const bytes = page.locator(".hexview .hexrow .hx:not(.hx-ghost):not(.hx-empty)");
    await bytes.nth(6).waitFor({ timeout: QUIET });
    assert.deepEqual((await bytes.allInnerTexts()).slice(0, 7).map((t) => t.trim()), ["51", "75", "61", "72", "76", "65", "6C"]);
    await shot(page, "catalogue-demo-uart-hex.png");
    assert.deepEqual(errors, []);
    await page.close();
  });

  // Decoded live: the capture grows between a START's two edges, which the decoder must not misread.
  test("a demo workspace with the I2C added on its I2C channels shows the register accesses its demo signal makes", STEP, async () => {
    // Egret's demo channels 5 and 6 (CH6, CH7) are I2C SCL and I2C SDA.
    const { page, errors, items } = await decodeDemo("I2C", { scl: 5, sda: 6 }, "5M");
    // Rounds of four transactions, 29 items each.
    assert.ok(items >= 2 * 29 && items % 29 === 0, `items: ${items}`);
    await shot(page, "catalogue-demo-i2c-wave.png");
    assert.deepEqual(await packetRows(page, 4), [
      ["I2C", "W 0x48: 0x01 0x60"],
      ["I2C", "W 0x48, R 0x48: 0x00 0x16 0x80"],
      ["I2C", "W 0x50: 0x10 0x00 0x5A"],
      ["I2C", "W 0x50, R 0x50: 0x00 0x51 0x56 0x4C 0x00"],
    ]);
    await shot(page, "catalogue-demo-i2c-packets.png");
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

import { describe, expect, test } from "vitest";
import { FormWalk, emptyListText, listedScripts, syncLine, type FormRequests } from "./addScript";
import { libraryScript } from "./libraryScripts.fixture";
import type { GuiPage } from "../session/scriptRequests";
import type { GuiItem, GuiValue } from "./guiFormModel";

const lib = [
  { file_name: "uart.js", name: "UART", capabilities: { decode: true } },
  { file_name: "spi.js", name: "spi", capabilities: { decode: true } },
  { file_name: "steps.js", name: "Steps", capabilities: { pattern: true, decode: true } },
  { file_name: "clock.js", name: "Clock", capabilities: { builder: true } },
].map(libraryScript);

describe("the list view", () => {
  test("offers the scripts with the mode's entry point, matching in any case, by name", () => {
    expect(listedScripts(lib, "decoder", "").map((s) => s.file_name)).toEqual(["spi.js", "steps.js", "uart.js"]);
    expect(listedScripts(lib, "decoder", "Ar").map((s) => s.file_name)).toEqual(["uart.js"]);
    expect(listedScripts(lib, "builder", "").map((s) => s.file_name)).toEqual(["clock.js"]);
  });

  test.each([
    [0, true, "decoder", "No scripts installed yet, downloading…"],
    [0, false, "pattern", "No scripts installed yet"],
    [3, true, "pattern", "No script provides on_pattern_generate"],
    [3, false, "decoder", "No matching protocol"],
  ] as const)("empty with %i installed, syncing %s, %s: %s", (n, syncing, mode, want) => expect(emptyListText(n, syncing, mode)).toBe(want));

  test.each([
    [{ status: "idle" }, ""],
    [{ status: "started" }, "Checking online library…"],
    [{ status: "offline" }, "Offline, showing installed scripts"],
    [{ status: "done" }, "Library up to date"],
    [{ status: "done", downloaded: 2, failed: 1 }, "Sync done: 2 new, 1 failed"],
  ])("sync %j reads %j", (s, want) => expect(syncLine({ downloaded: 0, updated: 0, skipped: 0, failed: 0, ...s })).toBe(want));
});

const page = (p: number, n: number, items: GuiItem[], error: string | null = null, logs: string[] = []): GuiPage => ({
  n_pages: n,
  page: p,
  items,
  error,
  logs,
});
const text = (id: string, page_id: number, value = ""): GuiItem => ({
  id,
  item_type: "text_input",
  caption: id,
  parent_id: "",
  value,
  combo_items: [],
  unit: "",
  engineering_value: "",
  def_ch_name: "",
  file_extension: "",
  page_id,
});

/** Requests answered from a script of pages; every request is recorded. */
function fakeServer(answer: (p: number, values: GuiValue[]) => GuiPage, addError: string | null = null) {
  const sent: { kind: string; page?: number; values: GuiValue[] }[] = [];
  const logs: string[] = [];
  let online = true;
  const req: FormRequests = {
    online: () => online,
    gui: async (_f, p, values) => (sent.push({ kind: "gui", page: p, values }), answer(p, values)),
    config: async () => page(0, 1, [text("a", 0, "stored")]),
    add: async (_f, values) => (sent.push({ kind: "add", values }), { error: addError, instanceName: "x" }),
    update: async (values) => (sent.push({ kind: "update", values }), { error: addError, instanceName: "x" }),
    log: (l) => logs.push(l),
  };
  return { req, sent, logs, offline: () => (online = false) };
}

describe("walking the pages", () => {
  const three = (p: number) => page(p, 3, [text("a", 0), text("b", 1), text("c", 2)].slice(0, p + 1), null, p === 1 ? ["[info] hi"] : []);

  test("going back sends nothing; Next evaluates the page again with what was entered", async () => {
    const s = fakeServer(three);
    const w = new FormWalk(s.req, "f.js", false);
    expect(await w.start()).toBe(true);
    w.state[1]({ values: { ...w.state[0]().values, a: "typed" }, eng: {} });
    await w.evaluate(1);
    await w.evaluate(2);
    expect(w.page[0]()).toBe(2);
    const before = s.sent.length;
    expect(w.back()).toBe(true);
    expect(w.page[0]()).toBe(1);
    expect(s.sent.length).toBe(before);
    await w.evaluate(2);
    expect(s.sent.at(-1)).toEqual({
      kind: "gui",
      page: 2,
      values: [
        { id: "a", value: "typed" },
        { id: "b", value: "" },
        { id: "c", value: "" },
      ],
    });
    expect(s.logs).toEqual(["[script f.js] [info] hi"]);
    w.back();
    w.back();
    expect(w.back()).toBe(false);
  });

  test("an error without items keeps the form and shows its first line", async () => {
    const s = fakeServer((p) => (p === 0 ? three(0) : page(0, 1, [], "Boom\n  at line 3")));
    const w = new FormWalk(s.req, "f.js", false);
    await w.start();
    expect(await w.evaluate(1)).toBe(false);
    expect([w.error[0](), w.page[0](), w.nPages[0](), w.items[0]().length]).toEqual(["Boom", 0, 3, 1]);
  });

  test("a refusal that comes with items shows them and counts as failed", async () => {
    const s = fakeServer((p) => (p === 0 ? three(0) : page(0, 3, [text("a", 0)], "Channel 3 is taken.")));
    const w = new FormWalk(s.req, "f.js", false);
    await w.start();
    expect(await w.evaluate(1)).toBe(false);
    expect([w.error[0](), w.page[0]()]).toEqual(["Channel 3 is taken.", 0]);
  });

  test("offline, nothing is sent", async () => {
    const s = fakeServer(three);
    s.offline();
    const w = new FormWalk(s.req, "f.js", false);
    expect(await w.start()).toBe(false);
    expect(w.error[0]()).toBe("Server offline, cannot run the script");
    expect(s.sent).toEqual([]);
  });

  test("adding sends the form's values with the preset's extra ones; a refusal is shown whole", async () => {
    const s = fakeServer(() => page(0, 1, [text("a", 0, "1")]), "bad value\nsecond line");
    const w = new FormWalk(s.req, "f.js", false, [
      { id: "a", value: "9" },
      { id: "extra", value: "2" },
    ]);
    await w.start();
    expect(await w.finish()).toBeNull();
    expect(w.error[0]()).toBe("bad value\nsecond line");
    expect(s.sent.at(-1)).toEqual({
      kind: "add",
      values: [
        { id: "a", value: "1" },
        { id: "extra", value: "2" },
      ],
    });
    expect(w.waitingAfterError()).toBe(true);
  });

  test("editing loads the stored form and updates", async () => {
    const s = fakeServer(three);
    const w = new FormWalk(s.req, "f.js", true);
    expect(await w.load()).toBe(true);
    expect(w.state[0]().values).toEqual({ a: "stored" });
    expect(await w.finish()).toEqual([{ id: "a", value: "stored" }]);
    expect(s.sent.at(-1)?.kind).toBe("update");
  });
});

import { describe, expect, test } from "vitest";
import { createSignal } from "solid-js";
import { ManagerModel } from "./managerModel";
import type { ManagerDeps, OpResult } from "./managerTypes";
import { libraryScript, onlineScript } from "./libraryScripts.fixture";
import type { LibraryScriptInfo } from "../protocol/wire.gen";

const ok = (affected: string[] = [], extra: Partial<OpResult> = {}): OpResult => ({ error: "", affected, skipped_modified: [], failed: [], ...extra });

function model(answers: ((msg: Record<string, unknown>) => OpResult)[], decoders: { instanceId: number; fileName: string }[] = []) {
  const sent: Record<string, unknown>[] = [];
  const relaunched: number[] = [];
  const [scripts, setScripts] = createSignal<LibraryScriptInfo[]>([
    libraryScript({ file_name: "uart.js", name: "UART", version: "1.0", origin_url: "https://h/uart.js", modified: true, capabilities: { decode: true } }),
  ]);
  const deps: ManagerDeps = {
    scripts,
    onlineScripts: () => [onlineScript({ name: "UART", version: "2.0", url: "https://h/uart.js" })],
    onlineError: () => "",
    scriptSync: () => ({ status: "idle", downloaded: 0, updated: 0, skipped: 0, failed: 0 }),
    scriptOperation: async (msg) => {
      sent.push(msg);
      return (answers.shift() ?? (() => ok()))(msg);
    },
    scriptDetails: async () => ({ details: null, error: "no details" }),
    scriptUsage: async () => [{ file_name: "uart.js", instances: 2, workspaces: 1 }],
    askOnlineScripts: () => {},
    syncScripts: () => {},
    decoders: () => decoders,
    relaunchDecoder: (id) => relaunched.push(id),
    editor: () => null,
  };
  return { m: new ManagerModel(deps), sent, relaunched, setScripts };
}

describe("operations", () => {
  test("an update that skips an edited script asks, and the overwrite is applied and relaunches its decoders", async () => {
    const { m, sent, relaunched } = model(
      [() => ok([], { skipped_modified: ["uart.js"] }), () => ok(["uart.js"])],
      [
        { instanceId: 4, fileName: "uart.js" },
        { instanceId: 5, fileName: "spi.js" },
      ],
    );
    const row = m.rows()[0];
    expect(row.state).toBe("modified");
    await m.install([row], true);
    expect(sent[0]).toEqual({ type: "install_scripts", urls: ["https://h/uart.js"], overwrite_modified: false });
    const sheet = m.sheet[0]();
    expect(sheet?.kind === "confirm" && sheet.title).toBe("Overwrite your changes?");
    m.confirmSheet();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent[1]).toMatchObject({ overwrite_modified: true });
    expect(relaunched).toEqual([4]);
    expect(m.message[0]()).toBe("1 script(s) updated, 1 decoder(s) relaunched");
    expect(m.selection[0]()).toEqual(["uart.js"]);
  });

  test("failures show one per line and nothing is applied", async () => {
    const { m } = model([() => ok([], { failed: ["a: boom", "b: gone"] })]);
    await m.install(m.rows(), false);
    expect([m.error[0](), m.message[0](), m.busy[0]()]).toEqual(["a: boom\nb: gone", null, null]);
  });

  test("deleting asks with what is in use; the online row comes back selected", async () => {
    const { m, sent, setScripts } = model([
      () => {
        setScripts([]);
        return ok(["uart.js"]);
      },
    ]);
    await m.fetchUsage();
    m.askDelete(m.rows());
    const sheet = m.sheet[0]();
    expect(sheet?.kind === "confirm" && sheet.text).toContain("Still in use: uart.js (2 instance(s) in 1 workspace(s))");
    m.confirmSheet();
    await new Promise((r) => setTimeout(r, 0));
    expect(sent[0]).toEqual({ type: "delete_scripts", file_names: ["uart.js"] });
    expect(m.selection[0]()).toEqual(["https://h/uart.js"]);
    expect(m.rows()[0].state).toBe("online");
    expect(m.message[0]()).toBe("1 script(s) deleted");
  });

  test("importing takes only .js files and stops at the first failure", async () => {
    const { m, sent } = model([() => ok(["a.js"]), () => ok([], { error: "invalid script file name" })]);
    const file = (name: string) => ({ name, text: async () => "//" + name });
    await m.importFiles([file("pic.png")]);
    expect(m.error[0]()).toBe("Only .js files can be imported");
    await m.importFiles([file("a.js"), file("pic.png"), file("B.JS"), file("c.js")]);
    expect(sent.map((s) => s.file_name)).toEqual(["a.js", "B.JS"]);
    expect(m.error[0]()).toBe("invalid script file name");
  });

  test("granting file access asks first; withdrawing does not", async () => {
    const { m, sent } = model([]);
    const row = m.rows()[0];
    m.askFileAccess(row, true);
    expect(sent).toEqual([]);
    m.confirmSheet();
    await new Promise((r) => setTimeout(r, 0));
    m.askFileAccess(row, false);
    await new Promise((r) => setTimeout(r, 0));
    expect(sent.map((s) => s.enabled)).toEqual([true, false]);
    expect(m.sheet[0]()).toBeNull();
  });
});

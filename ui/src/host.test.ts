// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { folderOf, host, invokeOr, pickCsvSavePath, pickWorkspaceSavePath, pickWorkspaceToOpen } from "./host";

type Listener = { event: string; cb: (e: { event: string; payload: unknown; id: number }) => void };

// The desktop program's injected bridge, with its unlisten answered later.
function install(answer: (cmd: string, args: unknown) => unknown = () => null) {
  const calls: [string, unknown][] = [];
  const listeners = new Set<Listener>();
  let release: () => void = () => {};
  const ready = new Promise<void>((r) => (release = r));
  const raw = {
    invoke: async (cmd: string, args?: unknown) => {
      calls.push([cmd, args ?? null]);
      const v = answer(cmd, args);
      if (v instanceof Error) throw v;
      return v;
    },
    listen: async (event: string, cb: Listener["cb"]) => {
      const l = { event, cb };
      listeners.add(l);
      await ready;
      return () => listeners.delete(l);
    },
    once: async () => () => {},
    emit: async () => null,
    emitTo: async () => null,
    label: "main",
  };
  Object.defineProperty(window, "__QUARVEL__", { value: raw, configurable: true });
  const fire = (event: string, payload: unknown) => {
    for (const l of [...listeners]) if (l.event === event) l.cb({ event, payload, id: 1 });
  };
  return { calls, listeners, release, fire };
}

afterEach(() => {
  delete (window as { __QUARVEL__?: unknown }).__QUARVEL__;
});

describe("desktop host", () => {
  it("is absent in a plain browser", async () => {
    expect(host()).toBeNull();
    expect(await invokeOr("server_state", undefined, "fallback")).toBe("fallback");
  });

  it("hands listeners the payload and honours an unsubscribe made before the bridge answered it", async () => {
    const t = install();
    const got: unknown[] = [];
    const off = host()!.listen("e", (p) => got.push(p));
    t.fire("e", { n: 1 });
    off();
    t.release();
    await new Promise((r) => setTimeout(r, 0));
    t.fire("e", { n: 2 });
    expect(got).toEqual([{ n: 1 }]);
    expect(t.listeners.size).toBe(0);
  });

  it("shows the window and runs the dialogs through the bridge's window and dialog operations", async () => {
    const t = install((cmd) => (cmd === "plugin:dialog|save" ? "/w/Demo.quarv" : null));
    await host()!.showWindow();
    expect(await pickWorkspaceSavePath("Demo")).toBe("/w/Demo.quarv");
    expect(t.calls).toEqual([
      ["plugin:window|show", null],
      ["plugin:window|set_focus", null],
      ["plugin:dialog|save", { defaultPath: "Demo.quarv", filters: [{ name: "Quarvel workspace", extensions: ["quarv"] }] }],
    ]);
  });

  it("names the workspace's folder to the dialogs, and only a bare name without one", async () => {
    const t = install(() => null);
    const filters = [{ name: "Quarvel workspace", extensions: ["quarv"] }];
    await pickWorkspaceSavePath("bench", "/home/ada/captures/");
    await pickWorkspaceToOpen("/home/ada/captures");
    await pickWorkspaceToOpen(null);
    await pickCsvSavePath("bench", "/home/ada/captures");
    expect(t.calls).toEqual([
      ["plugin:dialog|save", { defaultPath: "/home/ada/captures/bench.quarv", filters }],
      ["plugin:dialog|open", { filters, multiple: false, directory: false, defaultPath: "/home/ada/captures" }],
      ["plugin:dialog|open", { filters, multiple: false, directory: false }],
      ["plugin:dialog|save", { defaultPath: "/home/ada/captures/bench.csv", filters: [{ name: "CSV file", extensions: ["csv"] }] }],
    ]);
    expect([folderOf("/home/ada/captures/bench.quarv"), folderOf("/bench.quarv"), folderOf("bench.quarv"), folderOf(null)]).toEqual([
      "/home/ada/captures",
      "/",
      null,
      null,
    ]);
  });

  it("counts a failed command as the fallback", async () => {
    install(() => new Error("command nope not found"));
    expect(await invokeOr("nope", undefined, 7)).toBe(7);
  });
});

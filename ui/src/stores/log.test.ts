import { describe, expect, it } from "vitest";
import { LogStore } from "./log";

describe("LogStore autosave failures", () => {
  it("tells the first failure once, and again only after an autosave worked", () => {
    const store = new LogStore();
    const told: string[] = [];
    store.onAutosaveFailed = (reason) => told.push(reason);
    const live = (line: string) => store.apply({ type: "log", line });
    // A joining tab's history is the past: not told.
    store.apply({ type: "log_history", lines: ["[10:00:00] autosave failed: old"] });
    live("[10:00:05] autosave failed: No space left on device");
    live("[10:01:05] autosave failed: No space left on device");
    live("[10:01:06] decoder [uart]: [info] autosave failed: a script's text is not the server's");
    expect(told).toEqual(["No space left on device"]);
    live("[10:02:05] autosaved to /data/autosave/ws-1.quarv");
    live("[10:03:05] autosave failed: Read-only file system");
    expect(told).toEqual(["No space left on device", "Read-only file system"]);
    expect(store.captureLog()).toHaveLength(6); // every line is still in the log
  });
});

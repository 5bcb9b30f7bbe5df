import { describe, expect, test } from "vitest";
import { clockText, readoutField, stateChip } from "./statusTexts";

const base = { sample: 1000, rate: 1e6, stateMode: false, sampleOn: false, level: 1, edges: { a: 900, b: 1200, c: 1900 }, channelText: "CH1" };

describe("status bar", () => {
  test("a state capture without a clock channel names an unknown external clock", () => {
    expect(clockText({ label: null, edge: null })).toBe("Clock source: external, channel unknown");
    expect(clockText({ label: "CH 2", edge: "falling" })).toBe("Clock source: CH\u00a02, falling edge");
    expect(clockText({ label: "CH2", edge: null })).toBe("Clock source: CH2");
  });

  test("the chip: pretrigger fill first, then the waiting-with-data text, then the state with its detail", () => {
    expect(stateChip({ state: "pretrigger", detail: null, pretrig: { elapsed: 0.5, total: 2 }, waitingWithData: false }).text).toBe(
      "Pretrigger buffering 0.5 / 2.0 s",
    );
    expect(stateChip({ state: "waiting_trigger", detail: null, pretrig: null, waitingWithData: true }).text).toBe("Ready, waiting for next trigger");
    // A server that stopped answering: the tab's own state cannot be trusted, whatever it was.
    for (const state of ["idle", "done", "waiting_trigger"])
      expect(stateChip({ state, detail: null, pretrig: null, waitingWithData: false, serverAnswering: false }).text).toBe("Server not answering");
    expect(stateChip({ state: "offline", detail: null, pretrig: null, waitingWithData: false, serverAnswering: false }).text).toBe("Offline");
    expect(stateChip({ state: "error", detail: "usb gone", pretrig: null, waitingWithData: false }).text).toBe("Error: usb gone");
  });

  test.each([
    ["time", "t=0.001 s"],
    ["sample", "1\u00a0000 Sa"],
    ["level", "lvl=1"],
    ["freq", "F=1 kHz"],
    ["period", "T=1 ms"],
    ["pulse", "high 300 µs"],
    ["duty", "duty 30 %"],
  ])("field %s reads %j", (id, want) => {
    expect(readoutField(id, base)).toBe(want);
  });

  test("without three transitions the edge fields give nothing, and state mode shows the sample for time", () => {
    expect(readoutField("freq", { ...base, edges: null })).toBeNull();
    expect(readoutField("time", { ...base, stateMode: true })).toBe("1\u00a0000 Sa");
    expect(readoutField("time", { ...base, stateMode: true, sampleOn: true })).toBeNull();
  });
});

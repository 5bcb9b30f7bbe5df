import { describe, expect, test } from "vitest";
import { decodeServerText, serverMsg } from "./decodeServer";
import { blankServerMsgs, readServerMsg } from "./wire.gen";

const hello = serverMsg("hello", { workspace_id: 7, device_name: "Egret", channels: [{ name: "CLK", color: "#ff0000", ch_label: "CH1" }], state: "idle" });
const annotations = serverMsg("annotations", {
  markers: [{ id: 1, label: "M1", sample: 100, trigger: false }],
  measures: [],
});
const state = serverMsg("state", { state: "done", last_sample: 5, data_gen: 1 });
const { line: _, ...logWithoutLine } = serverMsg("log", { line: "x" });

describe("the generated reader", () => {
  test.each([
    ["a valid message", hello, hello],
    ["a member the page may miss, missing", state, state],
    ["a missing member", logWithoutLine, null],
    ["a missing member of a record in a list", { ...hello, channels: [{ name: "CLK", color: "#ff0000" }] }, null],
    ["a member of the wrong type", { ...hello, workspace_id: "7" }, null],
    ["a record of the wrong type in a list", { ...annotations, markers: [null] }, null],
    ["an enumeration's unknown text", serverMsg("capture_refused", { reason: "x", subject: "moon" as never }), null],
    ["an unknown type", { type: "no_such_kind", id: 1 }, null],
    ["no type", { id: 1 }, null],
    ["not an object", [hello], null],
  ])("%s", (_what, value, want) => expect(readServerMsg(value)).toEqual(want));

  test("a text that is no JSON reads as nothing; one that is reads as its message", () => {
    expect(decodeServerText("{not json")).toBeNull();
    expect(decodeServerText(JSON.stringify(hello))).toEqual(hello);
  });

  test("every kind's least message reads as itself", () => {
    for (const blank of Object.values(blankServerMsgs)) expect(readServerMsg(blank())).toEqual(blank());
  });
});

import { expect, test } from "vitest";
import { builderStateText, readBuilders } from "./builderRows";

test.each([
  [{ status: "building", channels: [0] }, "Building…"],
  [{ status: "error", error: "boom", channels: [0] }, "Failed"],
  [{ status: "built", channels: [] }, "Nothing built"],
  [{ status: "built", channels: [0, 2] }, "CH1, CH3"],
] as const)("builder %j reads %j", (b, want) => {
  const [row] = readBuilders([{ instance_id: 1, file_name: "c.js", name: "Clock", error: null, ...b, channels: [...b.channels] }]);
  expect(builderStateText(row, (ch) => "CH" + (ch + 1))).toBe(want);
});

// @vitest-environment jsdom
import { expect, test } from "vitest";
import { readLibrary } from "../../scripts";
import { decoderTooName } from "./decoderToo";

const lib = readLibrary([
  { file_name: "both.js", name: "Both", capabilities: { pattern: true, decode: true } },
  { file_name: "only.js", name: "Only", capabilities: { pattern: true } },
]);

test("a pattern script that also decodes is offered unless the tab already decodes with it", () => {
  expect(decoderTooName(lib, "both.js", [])).toBe("Both");
  expect(decoderTooName(lib, "both.js", [{ instance_id: 1, file_name: "both.js", name: "Both" }])).toBeNull();
  expect(decoderTooName(lib, "only.js", [])).toBeNull();
});

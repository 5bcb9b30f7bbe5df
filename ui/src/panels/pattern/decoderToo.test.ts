// @vitest-environment jsdom
import { expect, test } from "vitest";
import type { LibraryScriptInfo } from "../../protocol/wire.gen";
import { decoderTooName } from "./decoderToo";

const script = (file_name: string, name: string, decode: boolean): LibraryScriptInfo => ({
  file_name,
  name,
  version: "",
  author: "",
  description: "",
  help_url: "",
  capabilities: { decode, pattern: true, trigger: false, builder: false, builder_object: false, demo: false },
  origin_url: "",
  modified: false,
  file_access: false,
});
const lib = [script("both.js", "Both", true), script("only.js", "Only", false)];

test("a pattern script that also decodes is offered unless the tab already decodes with it", () => {
  expect(decoderTooName(lib, "both.js", [])).toBe("Both");
  expect(decoderTooName(lib, "both.js", [{ instance_id: 1, file_name: "both.js", name: "Both" }])).toBeNull();
  expect(decoderTooName(lib, "only.js", [])).toBeNull();
});

// Library and online-list records for the script tests, complete as the server sends them.
import type { LibraryScriptInfo, OnlineScriptEntry, ScriptCaps } from "../protocol/wire.gen";

const NO_CAPS: ScriptCaps = { decode: false, trigger: false, builder: false, builder_object: false, demo: false, pattern: false };

/** An installed script: what is not given is empty, and it declares only the capabilities given. */
export function libraryScript(
  s: Partial<Omit<LibraryScriptInfo, "capabilities">> & { file_name: string; capabilities?: Partial<ScriptCaps> },
): LibraryScriptInfo {
  return {
    name: s.file_name,
    version: "",
    author: "",
    description: "",
    help_url: "",
    origin_url: "",
    modified: false,
    file_access: false,
    ...s,
    capabilities: { ...NO_CAPS, ...s.capabilities },
  };
}

/** An online script: what is not given is empty. */
export function onlineScript(s: Partial<OnlineScriptEntry> & { name: string; url: string }): OnlineScriptEntry {
  return { version: "", author: "", description: "", help_url: "", release_notes: "", ...s };
}

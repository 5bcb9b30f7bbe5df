// Script-backed requests: form pages, decoders and baud detection, the
// pattern generator and signal builders.
import type { Link } from "../link/link";
import type { ClientMsg } from "../protocol/clientMessages";
import type { ScriptGuiMsg } from "../protocol/wire.gen";
import { ask } from "../stores/storeLink";

/** A script's form page as the server evaluated it. */
export type GuiPage = Omit<ScriptGuiMsg, "type" | "id">;
type AddResult = { error: string | null; instanceName: string };

type Added = "add_decoder_result" | "add_pattern_result" | "add_builder_result";

function scriptAsks(link: Link) {
  const guiPage = async (build: (id: number) => ClientMsg): Promise<GuiPage> => {
    const m = await ask(link, ["script_gui"], build);
    if (m.type === "failed") return { n_pages: 1, page: 0, items: [], error: m.error, logs: [] };
    const { type: _, id: __, ...page } = m;
    return page;
  };
  const added = async (kind: Added, build: (id: number) => ClientMsg): Promise<AddResult> => {
    const m = await ask(link, [kind], build);
    return { error: m.error || null, instanceName: m.type === "failed" ? "" : (m.instance_name ?? "") };
  };
  return { guiPage, added };
}

export function decoderScripts(link: Link) {
  const send = (msg: ClientMsg) => link.send(msg);
  const { guiPage, added } = scriptAsks(link);
  return {
    scriptGui: (fileName: string, page = 0, values: unknown = []) => guiPage((id) => ({ type: "script_gui", file_name: fileName, page, values, id })),
    decoderConfig: (instanceId: number) => guiPage((id) => ({ type: "decoder_config", instance_id: instanceId, id })),
    addDecoder: (fileName: string, values: unknown) => added("add_decoder_result", (id) => ({ type: "add_decoder", file_name: fileName, values, id })),
    updateDecoder: (instanceId: number, values: unknown) =>
      added("add_decoder_result", (id) => ({ type: "update_decoder", instance_id: instanceId, values, id })),
    removeDecoder: (instanceId: number) => send({ type: "remove_decoder", instance_id: instanceId }),
    relaunchDecoder: (instanceId: number) => send({ type: "relaunch_decoder", instance_id: instanceId }),
    stopDecoder: (instanceId: number) => send({ type: "stop_decoder", instance_id: instanceId }),

    /** The rate measured on the channel and the nearest standard one; 0 where the server found none. */
    async detectBaud(channel: number): Promise<{ real: number; nearest: number }> {
      const m = await ask(link, ["baud_detect"], (id) => ({ type: "detect_baud", channel, id }));
      return m.type === "failed" ? { real: 0, nearest: 0 } : { real: m.real ?? 0, nearest: m.nearest ?? 0 };
    },
  };
}

export function generatorScripts(link: Link) {
  const send = (msg: ClientMsg) => link.send(msg);
  const { guiPage, added } = scriptAsks(link);
  return {
    patternGui: (fileName: string, page = 0, values: unknown = []) => guiPage((id) => ({ type: "pattern_gui", file_name: fileName, page, values, id })),
    builderGui: (fileName: string, page = 0, values: unknown = []) => guiPage((id) => ({ type: "builder_gui", file_name: fileName, page, values, id })),
    builderConfig: (instanceId: number) => guiPage((id) => ({ type: "builder_config", instance_id: instanceId, id })),
    patternConfig: () => guiPage((id) => ({ type: "pattern_config", id })),

    addPattern: (fileName: string, values: unknown) => added("add_pattern_result", (id) => ({ type: "add_pattern", file_name: fileName, values, id })),
    addBuilder: (fileName: string, values: unknown) => added("add_builder_result", (id) => ({ type: "add_builder", file_name: fileName, values, id })),
    updateBuilder: (instanceId: number, values: unknown) =>
      added("add_builder_result", (id) => ({ type: "update_builder", instance_id: instanceId, values, id })),
    updatePattern: (values: unknown) => added("add_pattern_result", (id) => ({ type: "update_pattern", values, id })),

    removeBuilder: (instanceId: number) => send({ type: "remove_builder", instance_id: instanceId }),
    rebuildBuilder: (instanceId: number) => send({ type: "rebuild_builder", instance_id: instanceId }),
    removePattern: () => send({ type: "remove_pattern" }),
    resumePattern: () => send({ type: "resume_pattern" }),
    setPatternEnabled: (on: boolean) => send({ type: "set_pattern_enabled", enabled: on }),
    setGenerateOnTrigger: (on: boolean) => send({ type: "set_generate_on_trigger", enabled: on }),
  };
}

export type HexMatch = { index: number | null; ordinal: number; count: number };

/** The hex search over the shown decoders' bytes; no match when it fails. */
export function hexFind(link: Link, hidden: () => Set<number>) {
  return async (bytes: number[], from: number, backwards: boolean): Promise<HexMatch> => {
    const m = await ask(link, ["hex_match"], (id) => ({
      type: "hex_find",
      pattern: bytes,
      from: Math.max(0, Math.trunc(from)),
      backwards,
      hidden: [...hidden()],
      id,
    }));
    return m.type === "failed" ? { index: null, ordinal: 0, count: 0 } : { index: m.index, ordinal: m.ordinal, count: m.count };
  };
}

// Script-backed requests: form pages, decoders and baud detection, the
// pattern generator and signal builders.
import type { Link } from "../link/link";
import { num, type Json } from "../protocol/check";
import type { ClientMsg } from "../protocol/clientMessages";
import { askJson } from "../stores/storeLink";

/** A script's form page as the server evaluated it. */
export type GuiPage = { nPages: number; page: number; items: Json[]; error: string | null; logs: string[] };

function scriptAsks(link: Link) {
  const ask = (build: (id: number) => ClientMsg) => askJson(link, build);
  const guiPage = async (build: (id: number) => ClientMsg): Promise<GuiPage> => {
    const m = await ask(build);
    return {
      nPages: num(m.n_pages ?? m.nPages, 1),
      page: num(m.page),
      items: Array.isArray(m.items) ? (m.items as Json[]) : [],
      error: typeof m.error === "string" ? m.error : null,
      logs: Array.isArray(m.logs) ? (m.logs as string[]) : [],
    };
  };
  const added = async (build: (id: number) => ClientMsg): Promise<{ error: string | null; instanceName: string }> => {
    const m = await ask(build);
    return { error: typeof m.error === "string" && m.error ? m.error : null, instanceName: typeof m.instance_name === "string" ? m.instance_name : "" };
  };
  return { ask, guiPage, added };
}

export function decoderScripts(link: Link) {
  const send = (msg: ClientMsg) => link.send(msg);
  const { ask, guiPage, added } = scriptAsks(link);
  return {
    scriptGui: (fileName: string, page = 0, values: unknown = []) => guiPage((id) => ({ type: "script_gui", file_name: fileName, page, values, id })),
    decoderConfig: (instanceId: number) => guiPage((id) => ({ type: "decoder_config", instance_id: instanceId, id })),
    addDecoder: (fileName: string, values: unknown) => added((id) => ({ type: "add_decoder", file_name: fileName, values, id })),
    updateDecoder: (instanceId: number, values: unknown) => added((id) => ({ type: "update_decoder", instance_id: instanceId, values, id })),
    removeDecoder: (instanceId: number) => send({ type: "remove_decoder", instance_id: instanceId }),
    relaunchDecoder: (instanceId: number) => send({ type: "relaunch_decoder", instance_id: instanceId }),
    stopDecoder: (instanceId: number) => send({ type: "stop_decoder", instance_id: instanceId }),

    async detectBaud(channel: number): Promise<{ real: number; nearest: number }> {
      const m = await ask((id) => ({ type: "detect_baud", channel, id }));
      return { real: num(m.real), nearest: num(m.nearest) };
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

    addPattern: (fileName: string, values: unknown) => added((id) => ({ type: "add_pattern", file_name: fileName, values, id })),
    addBuilder: (fileName: string, values: unknown) => added((id) => ({ type: "add_builder", file_name: fileName, values, id })),
    updateBuilder: (instanceId: number, values: unknown) => added((id) => ({ type: "update_builder", instance_id: instanceId, values, id })),
    updatePattern: (values: unknown) => added((id) => ({ type: "update_pattern", values, id })),

    removeBuilder: (instanceId: number) => send({ type: "remove_builder", instance_id: instanceId }),
    rebuildBuilder: (instanceId: number) => send({ type: "rebuild_builder", instance_id: instanceId }),
    removePattern: () => send({ type: "remove_pattern" }),
    resumePattern: () => send({ type: "resume_pattern" }),
    setPatternEnabled: (on: boolean) => send({ type: "set_pattern_enabled", enabled: on }),
    setGenerateOnTrigger: (on: boolean) => send({ type: "set_generate_on_trigger", enabled: on }),
  };
}

/** The hex search over the shown decoders' bytes. */
export function hexFind(link: Link, hidden: () => Set<number>) {
  return async (bytes: number[], from: number, backwards: boolean): Promise<{ index: number | null; ordinal: number; count: number }> => {
    const m = await askJson(link, (id) => ({ type: "hex_find", pattern: bytes, from: Math.max(0, Math.trunc(from)), backwards, hidden: [...hidden()], id }));
    return { index: typeof m.index === "number" ? m.index : null, ordinal: num(m.ordinal), count: num(m.count) };
  };
}

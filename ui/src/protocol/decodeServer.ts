// Server text messages read through the generated checkers into `ServerMsg`,
// the union of every message kind with the wire's own members. A message that
// does not check gives null and is dropped by the link, never half-applied.
import { parseJson } from "./check";
import { blankServerMsgs, readServerMsg, type ServerMsg } from "./wire.gen";

export type { ServerMsg } from "./wire.gen";
export type ServerKind = ServerMsg["type"];
/** The message of one kind. */
export type MsgOf<K extends ServerKind> = Extract<ServerMsg, { type: K }>;

/** One text message read into its kind; null when it is not JSON, not a known kind, or a member is missing or of the wrong type. */
export function decodeServerText(text: string): ServerMsg | null {
  return readServerMsg(parseJson(text));
}

/** A message of `kind` with the members given and every other at its least value. */
export function serverMsg<K extends ServerKind>(kind: K, members: Partial<Omit<MsgOf<K>, "type">> = {}): MsgOf<K> {
  return { ...blankServerMsgs[kind](), ...members } as MsgOf<K>;
}

// What a store that fetches needs of the link, and its typed request: the
// answer of the kinds asked, or why there is none.
import type { Link } from "../link/link";
import type { Answer } from "../link/pending";
import type { ClientMsg } from "../protocol/clientMessages";
import type { MsgOf, ServerKind } from "../protocol/decodeServer";
import { CONNECTION_LOST, NO_ANSWER } from "../link/target";

export type StoreLink = Pick<Link, "open" | "call" | "request" | "send">;

/** A request that got no answer of its kinds: an error reply, a time-out, a loss, or an answer that did not read. */
export type Failed = { type: "failed"; error: string };
export type Asked<K extends ServerKind> = MsgOf<K> | Failed;

const failed = (error: string): Failed => ({ type: "failed", error });

/** The answer, or why there is none. */
export function answerOf<K extends ServerKind>(a: Answer, offlineText = CONNECTION_LOST): Asked<K> {
  switch (a.kind) {
    case "message":
      return a.msg as MsgOf<K>;
    case "error":
      return failed(a.text);
    case "timeout":
      return failed(NO_ANSWER);
    case "lost":
      return failed(offlineText);
    case "frame":
      return failed("unexpected binary answer");
  }
}

/**
 * Sends under a new id and settles with the answer of one of `kinds`: "server offline" without a
 * connection, "server connection lost" when it drops meanwhile; an error reply with that id, an
 * answer that does not read, or the time-out settle it too.
 */
export function ask<K extends ServerKind>(link: StoreLink, kinds: readonly K[], build: (id: number) => ClientMsg): Promise<Asked<K>> {
  if (!link.open) return Promise.resolve(failed("server offline"));
  return new Promise((resolve) => link.call(build, kinds, (a) => resolve(answerOf<K>(a))));
}

/** The error text of a failed request, or of an answer that carries one. */
export const failure = (m: { type: string; error?: string | null }): string | null => (m.type === "failed" || m.error ? (m.error ?? null) : null);

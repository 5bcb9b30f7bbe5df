// What a store that fetches needs of the link, and how an answer reads as JSON.
import type { Link } from "../link/link";
import type { Answer } from "../link/pending";
import type { Json } from "../protocol/check";
import { CONNECTION_LOST, NO_ANSWER } from "../link/target";

export type StoreLink = Pick<Link, "open" | "call" | "request" | "send">;

/** A JSON answer as its fields; an error, time-out or loss as `{ error }`. */
export function answerJson(a: Answer, offlineText = CONNECTION_LOST): Json {
  switch (a.kind) {
    case "message":
      return "body" in a.msg ? a.msg.body : (a.msg as unknown as Json);
    case "error":
      return { error: a.text };
    case "timeout":
      return { error: NO_ANSWER };
    case "lost":
      return { error: offlineText };
    case "frame":
      return { error: "unexpected binary answer" };
  }
}

/** A JSON request: "server offline" without a connection, "server connection lost" when it drops meanwhile. */
export function askJson(link: StoreLink, build: Parameters<StoreLink["request"]>[0]): Promise<Json> {
  if (!link.open) return Promise.resolve({ error: "server offline" });
  return new Promise((resolve) => link.call(build, "json", (a) => resolve(answerJson(a))));
}

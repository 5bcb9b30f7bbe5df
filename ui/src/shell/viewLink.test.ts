import { afterEach, describe, expect, it } from "vitest";
import { onViewLink, sendViewLink, windowId } from "./viewLink";

const offs: (() => void)[] = [];
afterEach(() => offs.splice(0).forEach((f) => f()));

/** Posts each message from another window's channel and gives back what the link handed on. */
async function through(messages: unknown[]): Promise<Record<string, unknown>[]> {
  const got: Record<string, unknown>[] = [];
  offs.push(onViewLink((m) => got.push(m)));
  const other = new BroadcastChannel("quarvel-view-link");
  for (const m of messages) other.postMessage(m);
  other.postMessage({ wsId: -1, from: "end" });
  for (let i = 0; i < 100 && !got.some((m) => m.from === "end"); i++) await new Promise((r) => setTimeout(r, 5));
  other.close();
  return got.filter((m) => m.from !== "end");
}

describe("view link", () => {
  it("hands on only messages of its own shape from another window", async () => {
    const got = await through([
      { wsId: 3, from: "w2", select: { channel: 1, start: 5, end: 9 } },
      { wsId: "3", from: "w2", select: null },
      { wsId: 3, select: null },
      { wsId: 3, from: 7, select: null },
      { wsId: 3, from: windowId, select: null },
      [{ wsId: 3, from: "w2" }],
      "select",
      null,
    ]);
    expect(got).toEqual([{ wsId: 3, from: "w2", select: { channel: 1, start: 5, end: 9 } }]);
  });

  it("stamps what it sends with the workspace and this window", async () => {
    const seen = new Promise<unknown>((resolve) => {
      const c = new BroadcastChannel("quarvel-view-link");
      c.onmessage = (e) => {
        resolve(e.data);
        c.close();
      };
    });
    sendViewLink(4, { select: null, wsId: 99, from: "forged" });
    expect(await seen).toEqual({ select: null, wsId: 4, from: windowId });
  });
});

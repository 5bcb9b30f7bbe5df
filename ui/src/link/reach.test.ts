import { describe, expect, it } from "vitest";
import { httpAnswers } from "./reach";

describe("plain HTTP reachability", () => {
  it("counts any answer, even an opaque one, and neither a refusal nor silence", async () => {
    const seen: [string, RequestInit][] = [];
    const answering = async (u: string, i: RequestInit) => (seen.push([u, i]), { type: "opaque" });
    expect(await httpAnswers({ host: "", port: 4911 }, 2000, answering)).toBe(true);
    expect(seen[0][0]).toBe("http://127.0.0.1:4911/");
    // The server sends no CORS headers: only a no-cors request can resolve.
    expect(seen[0][1]).toMatchObject({ mode: "no-cors", credentials: "omit" });
    expect(await httpAnswers({ host: "::1", port: 5000 }, 2000, async (u) => (seen.push([u, {}]), {}))).toBe(true);
    expect(seen[1][0]).toBe("http://[::1]:5000/");
    expect(await httpAnswers({ host: "", port: 4911 }, 2000, () => Promise.reject(new TypeError("Failed to fetch")))).toBe(false);
    // One that never answers is given up after the time limit.
    const silent = (_u: string, i: RequestInit) =>
      new Promise((_, reject) => i.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
    expect(await httpAnswers({ host: "", port: 4911 }, 20, silent)).toBe(false);
  });
});

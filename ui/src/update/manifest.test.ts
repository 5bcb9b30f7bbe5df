import { describe, expect, test } from "vitest";
import { checkForUpdate, isNewerVersion, manifestUrl, platformKey, readInstallKind, readManifest } from "./manifest";

describe("release order", () => {
  test.each([
    ["6.0.19", "6.0.19", false],
    ["6.0.20", "6.0.19", true],
    ["6.1", "6.0.19", true],
    ["6.1.0-beta", "6.0.19", true],
    ["6.0.19-rc1", "6.0.19", false],
    ["6.0.18", "6.0.19", false],
    ["6.0.19.1", "6.0.19", true],
    [" 7 ", "6.0.19", true],
    ["7.x", "6.0.19", false],
    ["", "6.0.19", false],
    ["6..1", "6.0.0", false],
  ])("%j after %j: %s", (a, b, want) => expect(isNewerVersion(a, b)).toBe(want));
});

describe("platform key and install kind", () => {
  test.each([
    ["portable", "Win32", "", "windows_portable"],
    ["nsis", "Win32", "", "windows_setup"],
    ["unknown", "", "Mozilla/5.0 (Windows NT 10.0)", "windows_setup"],
    ["app", "MacIntel", "", "macos_dmg"],
    ["portable", "Linux x86_64", "", "linux_tarball"],
    ["script", "Linux x86_64", "", "linux_tarball"],
  ] as const)("%s on %j %j: %s", (kind, platform, ua, want) => expect(platformKey(kind, platform, ua)).toBe(want));

  test("a failed or strange answer is the unknown kind", () => {
    expect(readInstallKind({ kind: "script", prefix: "/opt/q" })).toEqual({ kind: "script", prefix: "/opt/q" });
    expect(readInstallKind({ kind: "setup" })).toEqual({ kind: "unknown", prefix: null });
    expect(readInstallKind(null)).toEqual({ kind: "unknown", prefix: null });
  });
});

describe("reading the manifest", () => {
  const manifest = {
    version: "6.0.20",
    notes: "Bug fixes.",
    changes: [
      { tag: "fix", text: "Tiles no longer flicker" },
      { tag: "chore", text: "ignored" },
      { tag: "feature", text: "Self-update" },
      { tag: "feature", text: 5 },
    ],
    downloads: { linux_tarball: { url: "https://h/q.tar.gz", sha256: "ab" }, windows_setup: { url: "https://h/q.exe" } },
  };

  test("a later version with this platform's download", () => {
    expect(readManifest(manifest, "6.0.19", "linux_tarball")).toEqual({
      version: "6.0.20",
      notes: "Bug fixes.",
      changes: [
        { tag: "fix", text: "Tiles no longer flicker" },
        { tag: "feature", text: "Self-update" },
      ],
      url: "https://h/q.tar.gz",
      sha256: "ab",
    });
    const win = readManifest(manifest, "6.0.19", "windows_setup");
    expect([win?.url, win?.sha256]).toEqual(["https://h/q.exe", null]);
    expect(readManifest(manifest, "6.0.19", "windows_portable")?.url).toBe(null);
  });

  test("the same, an older or no version gives nothing", () => {
    expect(readManifest(manifest, "6.0.20", "linux_tarball")).toBe(null);
    expect(readManifest({ ...manifest, version: "6.0.1" }, "6.0.19", "linux_tarball")).toBe(null);
    expect(readManifest({ ...manifest, version: 7 }, "6.0.19", "linux_tarball")).toBe(null);
    expect(readManifest("6.1", "6.0.19", "linux_tarball")).toBe(null);
  });

  test("the address below the update server", () => {
    expect(manifestUrl("https://u.example/")).toBe("https://u.example/dist/quarvel-6/latest.json");
    expect(manifestUrl("http://127.0.0.1:8000")).toBe("http://127.0.0.1:8000/dist/quarvel-6/latest.json");
  });
});

describe("the check", () => {
  const reply = (status: number, body: string) => async () => new Response(body, { status });
  const base = {
    url: "https://u/dist/quarvel-6/latest.json",
    pageVersion: "6.0.19",
    installKind: async () => ({ kind: "portable" as const, prefix: null }),
    platform: "Linux x86_64",
    userAgent: "",
  };
  const manifest = JSON.stringify({ version: "6.1", downloads: { linux_tarball: { url: "https://h/p", sha256: "00" } } });

  test("finds the update and the install kind, asking without the cache", async () => {
    let init: RequestInit | undefined;
    const found = await checkForUpdate({
      ...base,
      fetch: (async (_u: string, i?: RequestInit) => {
        init = i;
        return new Response(manifest);
      }) as typeof fetch,
    });
    expect(found.outcome === "available" && found.update.url).toBe("https://h/p");
    expect(found.outcome === "available" && found.install.kind).toBe("portable");
    expect(init?.cache).toBe("no-store");
  });

  test("a check that learns nothing is a failed check, not an up-to-date one", async () => {
    const failed = { outcome: "failed" };
    expect(await checkForUpdate({ ...base, fetch: reply(404, manifest) as typeof fetch })).toEqual(failed);
    expect(await checkForUpdate({ ...base, fetch: reply(200, "{not json") as typeof fetch })).toEqual(failed);
    expect(
      await checkForUpdate({
        ...base,
        fetch: (async () => {
          throw new TypeError("offline");
        }) as typeof fetch,
      }),
    ).toEqual(failed);
    for (const body of ["null", "[]", '{"version":6.1}', '{"downloads":{}}'])
      expect(await checkForUpdate({ ...base, fetch: reply(200, body) as typeof fetch }), body).toEqual(failed);
    // A failing install-kind question leaves the unknown kind.
    const found = await checkForUpdate({
      ...base,
      installKind: async () => {
        throw new Error("no");
      },
      fetch: reply(200, manifest) as typeof fetch,
    });
    expect(found.outcome === "available" && found.install).toEqual({ kind: "unknown", prefix: null });
  });

  test("a manifest of this version or an older one is up to date", async () => {
    for (const version of ["6.0.19", "6.0.1", "5.9"])
      expect(await checkForUpdate({ ...base, fetch: reply(200, JSON.stringify({ version })) as typeof fetch }), version).toEqual({
        outcome: "current",
      });
  });

  test("a server slower than the limit is given up", async () => {
    const slow = ((_u: string, i?: RequestInit) =>
      new Promise<Response>((_resolve, reject) =>
        i?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))),
      )) as typeof fetch;
    const t0 = Date.now();
    expect(await checkForUpdate({ ...base, fetch: slow, timeoutMs: 50 })).toEqual({ outcome: "failed" });
    expect(Date.now() - t0).toBeLessThan(5000);
  });
});

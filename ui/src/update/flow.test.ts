import { describe, expect, test } from "vitest";
import { createRoot } from "solid-js";
import { createUpdateFlow, type UpdaterHost } from "./flow";
import type { AvailableUpdate } from "./manifest";
import { canInstall, changeGroups, installLabel, planText, progressPercent, progressText, scriptBannerText, warningText } from "./texts";

const update: AvailableUpdate = { version: "6.0.20", notes: "n", changes: [], url: "https://h/p.tar.gz", sha256: "ab" };

function fakeHost(opts: { download?: () => Promise<string>; apply?: () => Promise<string> } = {}) {
  const calls: string[] = [];
  let progress: ((r: number, t: number) => void) | null = null;
  const host: UpdaterHost = {
    download: async (url, sha) => {
      calls.push(`download ${url} ${sha}`);
      return opts.download ? opts.download() : "/cache/p.tar.gz";
    },
    apply: async (path) => {
      calls.push(`apply ${path}`);
      return opts.apply ? opts.apply() : "restart";
    },
    restart: async () => void calls.push("restart"),
    quit: async () => void calls.push("quit"),
    onProgress: (h) => {
      progress = h;
      return () => (progress = null);
    },
  };
  return { host, calls, fire: (r: number, t: number) => progress?.(r, t) };
}

describe("the dialog's steps", () => {
  test("download with progress, then install and restart", async () => {
    await createRoot(async (dispose) => {
      let finish: (p: string) => void = () => {};
      const h = fakeHost({ download: () => new Promise((r) => (finish = r)) });
      const f = createUpdateFlow(update, h.host);
      expect(f.state()).toBe("idle");
      const done = f.download();
      expect(f.state()).toBe("downloading");
      expect(f.busy()).toBe(true);
      h.fire(1048576, 4194304);
      expect([f.received(), f.total()]).toEqual([1048576, 4194304]);
      finish("/cache/p.tar.gz");
      await done;
      expect(f.state()).toBe("ready");
      // Events after the download do not move the bar.
      h.fire(1, 2);
      expect(f.received()).toBe(1048576);
      await f.install();
      expect(h.calls).toEqual(["download https://h/p.tar.gz ab", "apply /cache/p.tar.gz", "restart"]);
      dispose();
    });
  });

  test("an answer other than restart quits; failures keep their text and allow a retry", async () => {
    await createRoot(async (dispose) => {
      const h = fakeHost({ apply: async () => "quit" });
      const f = createUpdateFlow(update, h.host);
      await f.download();
      await f.install();
      expect(h.calls.at(-1)).toBe("quit");

      let fail = true;
      const g = createUpdateFlow(
        update,
        fakeHost({
          download: async () => {
            if (fail) throw new Error("the download does not match what the manifest describes (expected ab, got cd); nothing was installed");
            return "/cache/p";
          },
        }).host,
      );
      await g.download();
      expect(g.state()).toBe("failed");
      expect(g.error()).toMatch(/^the download does not match/);
      expect(g.busy()).toBe(false);
      fail = false;
      await g.download();
      expect([g.state(), g.error()]).toEqual(["ready", ""]);
      dispose();
    });
  });

  test("no download without both address and digest", async () => {
    await createRoot(async (dispose) => {
      const h = fakeHost();
      const f = createUpdateFlow({ ...update, sha256: null }, h.host);
      await f.download();
      expect([f.state(), h.calls]).toEqual(["idle", []]);
      dispose();
    });
  });
});

describe("the dialog's and banners' texts", () => {
  const portable = { kind: "portable" as const, prefix: null };
  test("warnings and plans by kind", () => {
    const none = { ...update, url: null };
    expect(warningText(update, { kind: "unknown", prefix: null })).toMatch(/^This copy was not installed by the Quarvel installer/);
    expect(warningText(none, portable)).toMatch(/^This release has no portable archive\./);
    expect(warningText(none, { kind: "nsis", prefix: null })).toBe("This release has no download for your platform.");
    expect(warningText(update, portable)).toBe(null);
    expect(canInstall(none, portable)).toBe(false);
    expect(planText(update, { kind: "script", prefix: "/opt/q" })).toBe("Downloads the new version and reinstalls it into /opt/q, then restarts.");
    expect(planText(update, portable)).toMatch(/Your data folder is left alone\.$/);
    expect(planText(none, portable)).toBe(null);
    expect([installLabel({ kind: "nsis", prefix: null }), installLabel(portable), installLabel({ kind: "script", prefix: "/" })]).toEqual([
      "Close and run the setup",
      "Close and replace the files",
      "Install and restart",
    ]);
  });

  test("change groups in their order, empty ones left out", () => {
    const groups = changeGroups([
      { tag: "breaking", text: "b" },
      { tag: "feature", text: "f1" },
      { tag: "feature", text: "f2" },
    ]);
    expect(groups.map((g) => [g.label, g.texts])).toEqual([
      ["New", ["f1", "f2"]],
      ["Breaking", ["b"]],
    ]);
  });

  test("progress", () => {
    expect(progressPercent(1, 3)).toBe(33);
    expect(progressPercent(5, 0)).toBe(0);
    expect(progressText("downloading", 1572864, 0)).toBe("1.5 MB");
    expect(progressText("downloading", 1572864, 10485760)).toBe("1.5 MB of 10.0 MB");
    expect(progressText("ready", 1, 1)).toBe("Downloaded.");
  });

  test("the script banner", () => {
    expect(scriptBannerText(0, 0)).toBe(null);
    expect(scriptBannerText(1, 0)).toBe("1 protocol to update");
    expect(scriptBannerText(3, 0)).toBe("3 protocols to update");
    expect(scriptBannerText(0, 2)).toBe("2 new online");
    expect(scriptBannerText(2, 5)).toBe("2 protocols to update, 5 new online");
  });
});

// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { createRoot } from "solid-js";
import { commitStagedSettings, persistedSetting, resetStagedSettings, stagedSetting } from "./persisted";
import { normaliseCursorFields, moveCursorField, resetSettingsForTest, settings, toggleCursorField } from "./settings";
import {
  chordOfEvent,
  chordText,
  clashes,
  dispatchKey,
  installShortcutDispatcher,
  parseChord,
  registerAction,
  reloadOverridesForTest,
  setStagedChord,
  stagedOverrides,
} from "./shortcuts";
import { addRecentFile, countDeviceUse, logConsole, consoleLog, recentFiles, reloadHistoryForTest, sortByUse } from "./history";

beforeEach(() => {
  localStorage.clear();
  document.body.textContent = "";
  resetSettingsForTest();
  reloadOverridesForTest();
  reloadHistoryForTest();
});

describe("persisted settings", () => {
  it("reads JSON, falls back on bad text and writes under its own name", () => {
    localStorage.setItem("quarvel.settings.a", "true");
    localStorage.setItem("quarvel.settings.b", "{not json");
    expect(persistedSetting("a", false).get()).toBe(true);
    const b = persistedSetting("b", 7);
    expect(b.get()).toBe(7);
    b.set(9);
    expect(localStorage.getItem("quarvel.settings.b")).toBe("9");
  });

  it("reads the legacy key when the key is absent and writes the new one", () => {
    localStorage.setItem("quarvel.settings.localDaemonPort", "5000");
    const s = settings();
    expect(s.localServerPort.get()).toBe(5000);
    s.localServerPort.set(5001);
    expect(localStorage.getItem("quarvel.settings.localServerPort")).toBe("5001");
    expect(localStorage.getItem("quarvel.settings.localDaemonPort")).toBe("5000");
  });

  it("lets an override win", () => {
    localStorage.setItem("quarvel.settings.x", "1");
    expect(persistedSetting("x", 0, { override: 2 }).get()).toBe(2);
  });

  it("takes the remote server list default from a stored remote target", () => {
    localStorage.setItem("quarvel.settings.serverHost", " lab-pc ");
    localStorage.setItem("quarvel.settings.serverPort", "5000");
    const [e] = settings().remoteServers.get();
    expect([e.name, e.host, e.port]).toEqual(["lab-pc", "lab-pc", 5000]);
    expect(e.id).toMatch(/^[0-9a-z]{9,}$/);
  });

  it("never stores the proxy password", async () => {
    const { setProxyPassword, proxyPasswordChanges } = await import("./settings");
    setProxyPassword("secret");
    expect(proxyPasswordChanges()).toBeGreaterThan(0);
    for (let i = 0; i < localStorage.length; i++) {
      expect(localStorage.getItem(localStorage.key(i)!)).not.toContain("secret");
    }
  });
});

describe("cursor fields", () => {
  it("normalises a stored list", () => {
    const list = normaliseCursorFields([
      { id: "duty", on: true },
      { id: "duty", on: false },
      { id: "zzz", on: true },
    ]);
    expect(list).toEqual([
      { id: "duty", on: true },
      { id: "time", on: true },
      { id: "sample", on: false },
      { id: "channel", on: false },
      { id: "level", on: false },
      { id: "freq", on: true },
      { id: "period", on: false },
      { id: "pulse", on: false },
    ]);
    expect(normaliseCursorFields([{ id: "time", on: "yes" }])[0]).toEqual({ id: "time", on: false });
  });

  it("toggles and moves fields, ignoring bad indices", () => {
    const list = normaliseCursorFields(null);
    expect(toggleCursorField(list, "time")[0].on).toBe(false);
    expect(
      moveCursorField(list, 0, 2)
        .map((f) => f.id)
        .slice(0, 3),
    ).toEqual(["sample", "channel", "time"]);
    expect(moveCursorField(list, 0, 8)).toBe(list);
    expect(moveCursorField(list, 3, 3)).toBe(list);
  });
});

describe("staged settings", () => {
  it("commits only changed values and resets to the setting", () => {
    const s = persistedSetting("st", 1);
    let calls = 0;
    const staged = stagedSetting(s.get, (v) => {
      calls++;
      s.set(v);
    });
    commitStagedSettings();
    expect(calls).toBe(0);
    staged.set(3);
    commitStagedSettings();
    expect([calls, s.get()]).toEqual([1, 3]);
    staged.set(5);
    resetStagedSettings();
    expect(staged.get()).toBe(3);
  });
});

describe("chords", () => {
  it.each([
    ["Ctrl++", { ctrl: true, shift: false, alt: false, key: "+" }],
    ["Ctrl+Shift+S", { ctrl: true, shift: true, alt: false, key: "S" }],
    ["Space", { ctrl: false, shift: false, alt: false, key: "Space" }],
    ["+", { ctrl: false, shift: false, alt: false, key: "+" }],
  ])("reads %s", (text, chord) => {
    expect(parseChord(text)).toEqual(chord);
    expect(chordText(chord)).toBe(text);
  });

  it("shows chords with spaced pluses and refuses an empty key", () => {
    expect(chordText({ ctrl: true, shift: true, alt: false, key: "S" }, true)).toBe("Ctrl + Shift + S");
    expect(parseChord("")).toBeNull();
  });

  it.each([
    [{ key: "+", ctrlKey: true, shiftKey: true, altKey: false }, "Ctrl++"],
    [{ key: "M", ctrlKey: false, shiftKey: true, altKey: false }, "Shift+M"],
    [{ key: "ArrowUp", ctrlKey: true, shiftKey: false, altKey: false }, "Ctrl+Up"],
    [{ key: " ", ctrlKey: false, shiftKey: false, altKey: false }, "Space"],
    [{ key: "z", ctrlKey: true, shiftKey: false, altKey: false }, "Ctrl+Z"],
    [{ key: "F5", ctrlKey: false, shiftKey: true, altKey: false }, "Shift+F5"],
    [{ key: "1", ctrlKey: false, shiftKey: true, altKey: false }, "Shift+1"],
  ])("key event %o gives %s", (e, text) => {
    expect(chordText(chordOfEvent(e)!)).toBe(text);
  });

  it("gives no chord for a modifier alone", () => {
    expect(chordOfEvent({ key: "Control", ctrlKey: true, shiftKey: false, altKey: false })).toBeNull();
  });
});

describe("dispatch", () => {
  const key = (k: string, o: Partial<KeyboardEventInit> = {}) => new KeyboardEvent("keydown", { key: k, ...o, cancelable: true });

  it("runs the first action, repeats only repeating ones, and stops behind a dialog", () => {
    createRoot((dispose) => {
      const ran: string[] = [];
      registerAction("view.zoomIn", (r) => ran.push(`in${r ? "!" : ""}`));
      registerAction("overlay.undo", (r) => ran.push(`undo${r ? "!" : ""}`));
      const plus = key("+", { ctrlKey: true, shiftKey: true });
      dispatchKey(plus);
      expect(plus.defaultPrevented).toBe(true);
      dispatchKey(key("+", { ctrlKey: true, repeat: true }));
      dispatchKey(key("z", { ctrlKey: true }));
      dispatchKey(key("z", { ctrlKey: true, repeat: true }));
      const backdrop = document.createElement("div");
      backdrop.className = "modal-backdrop";
      document.body.append(backdrop);
      dispatchKey(key("z", { ctrlKey: true }));
      expect(ran).toEqual(["in", "in!", "undo"]);
      dispose();
    });
  });

  it("gives Space on a button to the shortcut after a pointer press on it, to the button after keyboard focus", () => {
    const ran: string[] = [];
    const uninstall = installShortcutDispatcher(window);
    const [clicked, typed] = ["clicked", "typed"].map((name) => {
      const b = document.createElement("button");
      b.textContent = name;
      document.body.append(b);
      return b;
    });
    const space = (target: HTMLElement) => {
      const down = key(" ", { bubbles: true });
      target.dispatchEvent(down);
      const up = new KeyboardEvent("keyup", { key: " ", bubbles: true, cancelable: true });
      target.dispatchEvent(up);
      return [down.defaultPrevented, up.defaultPrevented];
    };
    createRoot((dispose) => {
      registerAction("capture.toggle", () => ran.push("toggle"));
      clicked.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true }));
      clicked.focus();
      expect(space(clicked)).toEqual([true, true]);
      // Focus moved on by the keyboard: the next button's Space is its own.
      typed.focus();
      expect(space(typed)).toEqual([false, false]);
      // Back on the clicked one by the keyboard: the press is forgotten too.
      clicked.focus();
      expect(space(clicked)).toEqual([false, false]);
      dispose();
    });
    uninstall();
    expect(ran).toEqual(["toggle"]);
  });

  it("restores the handler bound before when a component goes", () => {
    const ran: string[] = [];
    createRoot((outer) => {
      registerAction("ws.new", () => ran.push("outer"));
      createRoot((inner) => {
        registerAction("ws.new", () => ran.push("inner"));
        dispatchKey(key("n", { ctrlKey: true }));
        inner();
      });
      dispatchKey(key("n", { ctrlKey: true }));
      outer();
    });
    dispatchKey(key("n", { ctrlKey: true }));
    expect(ran).toEqual(["inner", "outer"]);
  });

  it("keeps the newest live binding when bindings go out of order (tabs shown and hidden)", () => {
    const ran: string[] = [];
    const a = createRoot((d) => (registerAction("ws.new", () => ran.push("a")), d));
    const b = createRoot((d) => (registerAction("ws.new", () => ran.push("b")), d));
    a();
    dispatchKey(key("n", { ctrlKey: true }));
    const c = createRoot((d) => (registerAction("ws.new", () => ran.push("c")), d));
    b();
    dispatchKey(key("n", { ctrlKey: true }));
    c();
    dispatchKey(key("n", { ctrlKey: true }));
    expect(ran).toEqual(["b", "c"]);
  });

  it("lists clashes and runs the earlier action of a clash", () => {
    setStagedChord("ws.save", parseChord("Ctrl+N"));
    expect(clashes("ws.save")).toEqual(["ws.new"]);
    expect(clashes("ws.new")).toEqual(["ws.save"]);
    stagedOverrides().commit();
    createRoot((dispose) => {
      const ran: string[] = [];
      registerAction("ws.save", () => ran.push("save"));
      dispatchKey(key("n", { ctrlKey: true }));
      expect(ran).toEqual([]);
      dispose();
    });
    expect(JSON.parse(localStorage.getItem("quarvel.settings.shortcuts")!)).toEqual({ "ws.save": "Ctrl+N" });
  });

  it("ignores keys typed into a field", () => {
    createRoot((dispose) => {
      const ran: string[] = [];
      registerAction("capture.toggle", () => ran.push("x"));
      const input = document.createElement("input");
      document.body.append(input);
      input.addEventListener("keydown", (e) => dispatchKey(e));
      input.dispatchEvent(key(" ", { bubbles: true }));
      expect(ran).toEqual([]);
      dispose();
    });
  });
});

describe("history", () => {
  it("keeps 8 recent files, newest first, without repeats", () => {
    for (let i = 1; i <= 9; i++) addRecentFile(`/f${i}.quarv`);
    expect(recentFiles()).toHaveLength(8);
    expect(recentFiles()[0]).toBe("/f9.quarv");
    expect(recentFiles()).not.toContain("/f1.quarv");
    addRecentFile("/f5.quarv");
    expect(recentFiles().slice(0, 2)).toEqual(["/f5.quarv", "/f9.quarv"]);
  });

  it("keeps the last 200 console lines with a UTC time", () => {
    for (let i = 0; i < 205; i++) logConsole(`line ${i}`, new Date(Date.UTC(2026, 0, 1, 13, 4, 5, 6)));
    expect(consoleLog()).toHaveLength(200);
    expect(consoleLog()[199]).toBe("13:04:05.006 line 204");
    logConsole("x".repeat(3000));
    expect(consoleLog()[199].length).toBe(13 + 2000);
  });

  it("reads device use counts, dropping bad ones, and sorts stably", () => {
    localStorage.setItem("quarvel.deviceUse", JSON.stringify({ a: 2.7, b: -1, c: "x", d: 5 }));
    reloadHistoryForTest();
    countDeviceUse("a");
    expect(sortByUse(["b", "a", "c", "d"], (x) => x)).toEqual(["d", "a", "b", "c"]);
  });
});

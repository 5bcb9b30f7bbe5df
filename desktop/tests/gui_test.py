"""End-to-end tests of the desktop program under a virtual X server of the test's own:
  gui_test.py window <quarvel>          the window, the server child, kill -9 and restart
  gui_test.py bridge <quarvel-testhost> every page command, the grants and the quit guard
  gui_test.py restart <quarvel-testhost> restart_app starts a new instance and ends this one
  gui_test.py page <quarvel-testhost>   the real page: its title, the server child, a demo workspace
  gui_test.py update <quarvel-testhost> download, verify and install a package into a portable copy
  gui_test.py frame <quarvel-testhost>  the page's frame: a torn-off view's second window, save through the
                                        file chooser, a dropped file, the quit flow with unsaved work
  gui_test.py shell <quarvel-testhost>  the frameless window as a person uses it: resize borders, a tap on the
                                        drag region, the web process's death, one program per data folder,
                                        and the moves once more under a window manager
  gui_test.py tooltip <quarvel-testhost> a titled element's tooltip goes with the element
  gui_test.py recovery <quarvel-testhost> kill -9 of the server: what was lost first, its autosave opened by a
                                        held press, then the crash report
Each step waits for as long as what it waits on moves, and gives up after a generous quiet
time, so a loaded machine does not fail it.
"""
import ctypes
import hashlib
import http.server
import io
import json
import os
import re
import shutil
import select
import signal
import socket
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

BOUND = 60.0  # seconds a wait goes on after what it waits on last moved (or after it began)


def fail(msg):
    print("FAIL:", msg, flush=True)
    # Nothing the test started may outlive it, its X server last.
    end_own_processes()
    os._exit(1)


def wait_for(what, check, bound=BOUND, moving=None, detail=None):
    """check()'s first true value. It gives up once `bound` seconds have passed
    since moving() last changed (without moving: since it began); detail()
    adds to the failure."""
    end = time.monotonic() + bound
    last = moving() if moving else None
    while True:
        got = check()
        if got:
            return got
        if moving and moving() != last:
            last, end = moving(), time.monotonic() + bound
        if time.monotonic() >= end:
            fail(f"timed out waiting for {what}: nothing moved for {bound:.0f} s" + (detail() if detail else ""))
        time.sleep(0.1)


class Display:
    """An X server of the test's own. Xvfb picks a free display number itself
    (-displayfd), so tests side by side never race for one; a cookie keeps
    other clients off it."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quarvel-x-")
        auth = os.path.join(self.dir, "Xauthority")
        field = lambda b: struct.pack(">H", len(b)) + b
        # Any display of this host (family wild, no number): the number is known only once it runs.
        with open(auth, "wb") as f:
            f.write(struct.pack(">H", 0xFFFF) + field(b"") + field(b"") + field(b"MIT-MAGIC-COOKIE-1")
                    + field(os.urandom(16)))
        self.log = os.path.join(self.dir, "xvfb.log")
        read, write = os.pipe()
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen([os.environ.get("QUARVEL_XVFB", "Xvfb"), "-displayfd", str(write),
                                          "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-auth", auth,
                                          # No reset when the last client leaves: one connecting then would be refused.
                                          "-noreset"],
                                         pass_fds=(write,),
                                         stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        global DISPLAY
        DISPLAY = self
        os.close(write)
        number = b""
        end = time.monotonic() + BOUND
        # It writes the number once it accepts clients; the pipe ends early if it cannot start.
        while not number.endswith(b"\n") and time.monotonic() < end:
            if select.select([read], [], [], 0.1)[0]:
                chunk = os.read(read, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read)
        if not number.strip().isdigit():
            with open(self.log, errors="replace") as f:
                fail("the X server did not start: " + (f.read().strip()[-2000:] or "no display number"))
        os.environ["DISPLAY"] = ":" + number.strip().decode()
        os.environ["XAUTHORITY"] = auth
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        dpy = x11.XOpenDisplay(None)
        if not dpy:
            fail(f"cannot open the test's own display {os.environ['DISPLAY']}")
        x11.XCloseDisplay(dpy)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


DISPLAY = None  # the test's X server, once started


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def answers_upgrade(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.settimeout(3)
            s.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                       "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\n\r\n").encode())
            return b" 101" in s.recv(64)
    except OSError:
        return False


def children(pid, name="quarvel-server"):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        if comm == name and int(fields[1]) == pid and fields[0] != "Z":
            out.append(int(entry))
    return out


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


class Program:
    """The program with a fresh home and data folder; its output is collected."""

    def __init__(self, binary, extra_env=None):
        self.dir = tempfile.mkdtemp(prefix="quarvel-gui-")
        self.home = os.path.join(self.dir, "home")
        self.data = os.path.join(self.dir, "data")
        os.makedirs(self.home)
        os.makedirs(self.data)
        self.port = free_port()
        with open(os.path.join(self.data, "server-port"), "w") as f:
            f.write(str(self.port))
        env = {k: os.environ[k] for k in ("PATH", "DISPLAY", "XAUTHORITY", "LANG") if k in os.environ}
        # No script catalogue: a fresh library stays empty.
        env.update(HOME=self.home, QUARVEL_DATA_DIR=self.data, QUARVEL_SCRIPTS_URL="http://127.0.0.1:9/script_list.xml")
        env.update(extra_env(self) if extra_env else {})
        self.env = env
        self.lines = []
        self.lock = threading.Lock()
        self.proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     text=True, errors="replace")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stderr:
            with self.lock:
                self.lines.append(line.rstrip("\n"))
            # Without its display nothing else it does can come: said at once.
            if "failed to launch" in line:
                fail(line.strip())

    def progress(self):
        """What the page has reported so far (its QVT lines): a moving() for wait_for."""
        with self.lock:
            return sum("CONSOLE LOG QVT " in line for line in self.lines)

    def wait_quit(self):
        """The program's exit code once it ends by itself, for as long as its page reports progress."""
        wait_for("the program to quit", lambda: self.proc.poll() is not None, moving=self.progress,
                 detail=lambda: ":\n" + "\n".join(self.stderr()[-40:]))
        return self.proc.returncode

    def reader_done(self):
        return not self.reader.is_alive()

    def stderr(self):
        with self.lock:
            return list(self.lines)

    def wait_line(self, text):
        return wait_for(repr(text), lambda: text in self.stderr())

    def wait_line_containing(self, text):
        return wait_for(repr(text), lambda: any(text in line for line in self.stderr()))

    def finish(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def exited(self):
        if self.proc.poll() is not None:
            fail(f"the program ended with {self.proc.returncode}:\n" + "\n".join(self.stderr()[-30:]))
        return False

    def crash_records(self):
        logs = os.path.join(self.data, "logs")
        if not os.path.isdir(logs):
            return []
        # The server imports raw records at its next start: an imported one
        # carries the raw text after "what: the server ".
        out = []
        for n in sorted(os.listdir(logs)):
            text = open(os.path.join(logs, n)).read()
            if n.endswith(".crashraw"):
                out.append(text)
            elif n.endswith(".crash") and "\nwhat: the server " in text:
                out.append(text.split("\nwhat: the server ", 1)[1].split("\n\nWitnessed by the GUI", 1)[0])
        return out


class FakePointer:
    """The left mouse button of the X server, pressed and released through XTEST."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(None)
        if not self.dpy:
            fail("cannot open the X display")

    def button(self, down):
        # Away from the windows, in the screen's corner.
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, 1595, 995, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1 if down else 0, 0)
        self.x11.XFlush(self.dpy)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


class FakeInput:
    """Pointer and keyboard of the X server through XTEST, and client messages."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x11.XInternAtom.restype = ctypes.c_ulong
        self.x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(None)
        if not self.dpy:
            fail("cannot open the X display")

    def _sync(self):
        self.x11.XSync(self.dpy, 0)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self._sync()

    def button(self, down):
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1 if down else 0, 0)
        self._sync()

    def press_and_move(self, x0, y0, dx, dy, steps=12):
        """Presses at (x0, y0) and moves by (dx, dy) in steps, the button still down."""
        self.move(x0, y0)
        time.sleep(0.2)
        self.button(True)
        time.sleep(0.3)
        for i in range(1, steps + 1):
            self.move(x0 + dx * i / steps, y0 + dy * i / steps)
            time.sleep(0.08)

    def key(self, keysym):
        code = self.x11.XKeysymToKeycode(self.dpy, keysym)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self._sync()

    def ask_to_close(self, wid):
        """What a window manager's close button sends: WM_DELETE_WINDOW."""
        ev = self.ClientMessage()
        ev.type = 33  # ClientMessage
        ev.window = int(wid, 16)
        ev.message_type = self.x11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        ev.format = 32
        ev.l[0] = self.x11.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        self.x11.XSendEvent(self.dpy, int(wid, 16), 0, 0, ctypes.byref(ev))
        self._sync()

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


class WindowManager:
    """Openbox on the test's display, with its own home; ended by finish()."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="quarvel-wm-")
        env = {k: os.environ[k] for k in ("PATH", "DISPLAY", "XAUTHORITY", "LANG") if k in os.environ}
        env.update(HOME=self.dir, XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                   XDG_CACHE_HOME=os.path.join(self.dir, "cache"))
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        wait_for("the window manager", self._running)

    def _running(self):
        if self.proc.poll() is not None:
            fail(f"the window manager ended with {self.proc.returncode}")
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                             timeout=BOUND).stdout
        return "window id #" in out

    def finish(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=BOUND)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def managed(wid):
    """Whether a window manager reparented the window: its parent is not the root."""
    out = subprocess.run(["xwininfo", "-id", wid, "-tree"], capture_output=True, text=True, timeout=BOUND).stdout
    root = re.search(r"Root window id: (0x[0-9a-f]+)", out)
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", out)
    return bool(root and parent and root.group(1) != parent.group(1))


def geometry(wid):
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, timeout=BOUND).stdout
    val = lambda k: int(re.search(k + r":\s+(-?\d+)", out).group(1))
    return (val("Absolute upper-left X"), val("Absolute upper-left Y"), val("Width"), val("Height"))


def hold_button_for_page(p):
    """Presses the left button when the page asks, marks it, and lets go a
    second later, after writing the marker the page looks for once its
    wait_pointer_release has answered."""
    p.wait_line_containing('QVT {"kind":"pointer-hold"}')
    pointer = FakePointer()
    pointer.button(True)
    open(os.path.join(p.data, "button-down"), "w").close()
    time.sleep(1.0)
    open(os.path.join(p.data, "button-up"), "w").close()
    pointer.button(False)
    pointer.close()


def window_id(title):
    # Looked up first: import given a name it cannot find waits for a click.
    r = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True, timeout=BOUND)
    m = re.search(r"Window id: (0x[0-9a-f]+)", r.stdout)
    return m.group(1) if r.returncode == 0 and m else None


def screenshot(title, path):
    wid = window_id(title)
    if not wid:
        return False
    r = subprocess.run(["import", "-window", wid, path], capture_output=True, timeout=BOUND)
    return r.returncode == 0

# Run in the page before its own scripts: points the page at the test's server
# port and reports, as console lines, what the page receives and shows.
PAGE_PROBE = """(() => {
  const report = (r) => console.log("QVT " + JSON.stringify(r));
  localStorage.setItem("quarvel.settings.serverPort", "@PORT@");
  localStorage.setItem("quarvel.settings.updateServer", JSON.stringify("@UPDATES@"));
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(url, protocols) {
      super(url, protocols);
      this.addEventListener("message", (e) => {
        try {
          const m = JSON.parse(e.data);
          if (m && m.type === "server_info") report({ kind: "server_info", url: String(url) });
        } catch (_) {}
      });
    }
  };
  const wait = (what, check, then) => {
    const end = Date.now() + 60000;
    const tick = () => {
      const got = check();
      if (got) return then(got);
      if (Date.now() > end) return report({ kind: "timeout", what });
      setTimeout(tick, 100);
    };
    tick();
  };
  const demo = () => document.querySelector('#root .dev-card[data-device="egret"] button');
  window.addEventListener("DOMContentLoaded", () => {
    wait("the update banner", () => document.querySelector(".upd-banner"), (b) =>
      report({ kind: "update-banner", text: b.textContent }));
    wait("the home page", demo, (button) => {
      report({
        kind: "home",
        title: document.title,
        bridge: typeof window.__QUARVEL__,
        serverDown: !!document.querySelector(".server-down"),
        devices: document.querySelectorAll("#root .dev-card").length,
      });
      button.click();
      wait("the demo workspace", () => document.querySelector('.capture-state[data-state="idle"]'), () =>
        report({ kind: "workspace", serverDown: !!document.querySelector(".server-down") }));
    });
  });
})();
"""


def test_window(binary):
    p = Program(binary)
    try:
        shot = os.path.join(p.dir, "window.png")
        wait_for("the window titled 'Quarvel v6'", lambda: screenshot("Quarvel v6", shot) or p.exited())
        size = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True, text=True).stdout
        if size != "1400 900":
            fail(f"window size {size!r}, expected 1400 900")

        # It starts its server child, which answers the upgrade.
        forced = "server: forced restart (the GUI judged the connection dead)"
        forced_before = forced in p.stderr()
        first = wait_for("a server child", lambda: children(p.proc.pid))[0]
        wait_for("the server answering", lambda: answers_upgrade(p.port))

        # The page painted something besides the window's background.
        def painted():
            screenshot("Quarvel v6", shot)
            colours = subprocess.run(["convert", shot, "-format", "%k", "info:"], capture_output=True, text=True)
            return colours.stdout.strip().isdigit() and int(colours.stdout) > 1
        wait_for("the page on screen", painted)

        # The page talks to the server on the program's port, whatever port it
        # had stored; only a server slow to answer at first may have been
        # restarted once at its request. The restart kills and reaps the old
        # child before it starts the new one.
        if not forced_before and forced in p.stderr():
            wait_for("the restarted server child", lambda: [c for c in children(p.proc.pid) if c != first])
            wait_for("the restarted server answering", lambda: answers_upgrade(p.port))
        first = wait_for("one server child", lambda: len(children(p.proc.pid)) == 1 and children(p.proc.pid))[0]

        # kill -9: restarted with the log line and one crash record.
        os.kill(first, signal.SIGKILL)
        p.wait_line("server: unexpected exit (signal: 9 (SIGKILL)), restarting")
        second = wait_for("a new server child", lambda: [c for c in children(p.proc.pid) if c != first])[0]
        wait_for("the new server answering", lambda: answers_upgrade(p.port))
        records = p.crash_records()
        if records != ["exited unexpectedly (signal: 9 (SIGKILL)), with no panic behind it"]:
            fail(f"crash records {records!r}")
        for secret in (p.home, os.environ.get("USER", "\0")):
            if any(secret in r for r in records):
                fail("a crash record names the user or the home folder")

        # Ending the program ends its server.
        p.proc.send_signal(signal.SIGTERM)
        code = p.proc.wait(timeout=BOUND)
        if code != 0:
            fail(f"exit code {code} after SIGTERM")
        if alive(second):
            fail("the server child outlived the program")
    finally:
        p.finish()

    # Killed with SIGKILL, the program still takes its server with it.
    p = Program(binary)
    try:
        server = wait_for("a server child", lambda: children(p.proc.pid))[0]
        p.proc.kill()
        p.proc.wait(timeout=BOUND)
        wait_for("the server child to end with the killed program", lambda: not alive(server))
        print("window test passed")
    finally:
        p.finish()


def test_bridge(binary):
    def env(p):
        tmp = os.path.join(p.dir, "tmp")
        os.makedirs(tmp)
        local = os.path.join(p.home, ".local", "share")
        with open(os.path.join(p.dir, "answers.json"), "w") as f:
            json.dump({"save": [os.path.join(tmp, "picked.txt")], "open": [None], "message": [True]}, f)
        return {
            "QUARVEL_TEST_START": f"/__test__/bridge.html?tmp={tmp}&local={local}&port={p.port}&data={p.data}",
            "QUARVEL_TEST_DIALOG_ANSWERS": os.path.join(p.dir, "answers.json"),
            "QUARVEL_TEST_OPENER_LOG": os.path.join(p.dir, "opener.log"),
        }

    p = Program(binary, env)
    try:
        server = wait_for("a server child", lambda: children(p.proc.pid))[0]
        threading.Thread(target=hold_button_for_page, args=(p,), daemon=True).start()
        code = p.wait_quit()
        records = []
        for line in p.stderr():
            m = re.search(r"CONSOLE LOG QVT (\{.*\})$", line)
            if m:
                records.append(json.loads(m.group(1)))
        calls = {}
        for r in records:
            if r["kind"] == "call":
                calls.setdefault(r["name"] + json.dumps(r.get("args", {}), sort_keys=True), r)

        def answer(name, args=None):
            key = name + json.dumps(args or {}, sort_keys=True)
            if key not in calls:
                fail(f"no answer to {key}")
            return calls[key]

        def expect_ok(name, args=None, value=None, check=None):
            r = answer(name, args)
            if "ok" not in r:
                fail(f"{name} {args}: {r}")
            if check is None and r["ok"] != value:
                fail(f"{name} {args}: {r['ok']!r}, expected {value!r}")
            if check is not None and not check(r["ok"]):
                fail(f"{name} {args}: unexpected {r['ok']!r}")

        def expect_err(name, args, text):
            r = answer(name, args)
            if r.get("err") != text:
                fail(f"{name} {args}: {r!r}, expected the refusal {text!r}")

        tmp = os.path.join(p.dir, "tmp")
        local = os.path.join(p.home, ".local", "share")
        host = answer("host_info")["ok"]
        if list(host) != ["os", "webview", "webhost"] or not host["os"].endswith(" (x86_64)") \
                or not host["webview"].startswith("WebKitGTK "):
            fail(f"host_info {host!r}")
        expect_ok("server_state", check=lambda s: list(s) == ["owned", "target", "localPort", "blocked", "secret"]
                  and s["localPort"] == p.port and s["target"] == "" and s["blocked"] == "")
        expect_ok("startup_file", value=None)
        expect_ok("cursor_position", check=lambda v: isinstance(v, list) and len(v) == 2
                  and all(isinstance(x, int) for x in v))
        expect_ok("third_party_notices", value=None)
        expect_ok("free_port", {"from": 40000}, check=lambda v: 40000 < v <= 40050 or v == 0)
        expect_ok("wait_pointer_release", value=True)
        expect_ok("update_install_kind", value={"kind": "unknown", "prefix": None})
        r = answer("update_download", {"url": "ftp://example.org/q", "sha256": "00"})
        if not r.get("err", "").startswith("could not reach ftp://example.org/q: "):
            fail(f"update_download over ftp: {r!r}")
        expect_err("update_apply", {"path": "/nonexistent"},
                   "this file was not downloaded and verified by this program; nothing was installed")
        expect_ok("set_server_target", {"addr": "", "localPort": p.port}, value=None)
        expect_ok("restart_server", value=None)
        expect_err("free_port", {}, "invalid args `from` for command `free_port`: missing required key from")
        expect_err("free_port", {"from": 70000},
                   "invalid args `from` for command `free_port`: expected an integer from 0 to 65535")
        expect_err("set_server_target", {"addr": 5, "localPort": 1},
                   "invalid args `addr` for command `set_server_target`: expected a string")
        expect_err("Quit_app", {}, "command Quit_app not found")
        expect_ok("plugin:window|title", value="Quarvel v6")
        expect_ok("plugin:window|inner_size", value={"width": 1400, "height": 900})
        expect_ok("plugin:window|is_visible", value=True)
        expect_err("plugin:window|hide", {}, "window.hide not allowed on window main")
        expect_err("plugin:window|set_size", {"width": 10, "height": 10}, "window.set_size not allowed on window main")
        expect_ok("plugin:opener|open_url", {"url": "https://example.org/"}, value=None)
        expect_err("plugin:opener|open_url", {"url": "ftp://example.org/"}, "not allowed to open url ftp://example.org/")
        expect_err("plugin:opener|open_url", {"url": "file:///etc/passwd"}, "not allowed to open url file:///etc/passwd")
        expect_ok("plugin:opener|open_path", {"path": f"{local}/Morvane/Quarvel-v6/logs"}, value=None)
        expect_err("plugin:opener|open_path", {"path": f"{local}/Morvane/../elsewhere"},
                   f"not allowed to open path {local}/Morvane/../elsewhere")
        expect_err("plugin:opener|open_path", {"path": "/etc/passwd"}, "not allowed to open path /etc/passwd")
        expect_err("plugin:fs|read_text_file", {"path": f"{tmp}/unpicked.txt"}, f"forbidden path: {tmp}/unpicked.txt")
        expect_ok("plugin:dialog|save", {"title": "Save"}, value=f"{tmp}/picked.txt")
        expect_ok("plugin:fs|write_text_file", {"path": f"{tmp}/picked.txt", "contents": "written by the page"},
                  value=None)
        expect_ok("plugin:fs|read_text_file", {"path": f"{tmp}/picked.txt"}, value="written by the page")
        expect_err("plugin:fs|write_text_file", {"path": f"{tmp}/picked.txt/../other.txt", "contents": "x"},
                   f"forbidden path: {tmp}/picked.txt/../other.txt")
        expect_ok("plugin:dialog|open", {"multiple": False}, value=None)
        expect_ok("plugin:dialog|message", {"message": "Hello"}, value=True)
        expect_ok("plugin:app|version", value="6.0.19")
        view_args = {"options": {"label": "view-x", "url": "https://example.org/"}}
        expect_err("plugin:webview|create_webview_window", view_args, "a window can only show the program's own page")
        expect_ok("arm_quit_guard", value=None)

        with open(os.path.join(p.dir, "opener.log")) as f:
            opened = f.read().splitlines()
        if opened != ["url https://example.org/", f"path {local}/Morvane/Quarvel-v6/logs"]:
            fail(f"opener log {opened!r}")

        def one(kind, **match):
            found = [r for r in records if r["kind"] == kind and all(r.get(k) == v for k, v in match.items())]
            if not found:
                fail(f"no {kind} {match} record")
            return found[0]

        if one("heard")["payload"] != {"n": 1}:
            fail("an emitted event did not come back")
        child = one("child")
        if child != {"kind": "child", "shim": "undefined", "error": "refused: not from the program's own page"}:
            fail(f"child frame {child!r}")
        view = one("view-results", label="view-hex-3-0")
        if "ok" not in view["emit"] or "ok" not in view["create"] or "ok" not in view["serverState"]:
            fail(f"view window {view!r}")
        about = one("view-results", label="about")
        if about["emit"].get("err") != "event.emit not allowed on window about" or \
                about["create"].get("err") != "webview.create_webview_window not allowed on window about" or \
                "ok" not in about["serverState"]:
            fail(f"window 'about' {about!r}")

        if one("server-socket") != {"kind": "server-socket", "type": "server_info"}:
            fail(f"the page's connection to the server: {one('server-socket')!r}")
        if one("pointer-released") != {"kind": "pointer-released", "ok": True, "markerFirst": True}:
            fail(f"wait_pointer_release answered while the button was down: {one('pointer-released')!r}")

        # The armed guard turned two close requests into two events; the
        # window stayed open between them; quit_app ended the program.
        if [r["count"] for r in records if r["kind"] == "quit-requested"] != [1, 2]:
            fail("the close requests did not each become app://quit-requested")
        if one("still-open")["visible"] is not True:
            fail("the guarded window closed")
        one("quitting")
        if code != 0:
            fail(f"exit code {code} after quit_app")
        if alive(server):
            fail("the server child outlived the program")
        # Only the main window's geometry is remembered.
        state_file = os.path.join(p.home, ".config", "com.morvane.quarvel", ".window-state.json")
        with open(state_file) as f:
            state = json.load(f)
        if list(state) != ["main"] or (state["main"]["width"], state["main"]["height"]) != (1400, 900):
            fail(f"window state {state!r}")
        # The supervisor decides: a server that answers its probes is not restarted for the page.
        if "server: forced restart (the GUI judged the connection dead)" in p.stderr():
            fail("restart_server restarted a server that answers")
        print("bridge test passed")
    finally:
        p.finish()


def servers_with_data(data):
    """Servers of any parent whose data folder is `data`."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or not alive(int(entry)):
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() != "quarvel-server":
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if b"QUARVEL_DATA_DIR=" + data.encode() in f.read().split(b"\0"):
                    out.append(int(entry))
        except OSError:
            continue
    return out


def test_restart(binary):
    def env(p):
        return {"QUARVEL_TEST_START": f"/__test__/restart.html?data={p.data}"}

    p = Program(binary, env)
    try:
        first_server = wait_for("a server child", lambda: children(p.proc.pid))[0]
        open(os.path.join(p.data, "go"), "w").close()
        try:
            code = p.proc.wait(timeout=BOUND)
        except subprocess.TimeoutExpired:
            fail("restart_app did not end the first instance:\n" + "\n".join(p.stderr()[-40:]))
        if code != 0:
            fail(f"the first instance ended with {code}")
        if alive(first_server):
            fail("the first instance's server outlived it")
        # The new instance writes to the same standard error, as does its
        # server: the pipe ends when both are gone.
        p.wait_line_containing('QVT {"kind":"second","owned":true}')
        wait_for("the new instance and its server to end", lambda: p.reader_done())
        if any('"kind":"answered"' in line for line in p.stderr()):
            fail("restart_app answered the page")
        if servers_with_data(p.data):
            fail("a server of the new instance outlived it")
        print("restart test passed")
    finally:
        p.finish()


def test_page(binary):
    def env(p):
        probe = os.path.join(p.dir, "probe.js")
        with open(probe, "w") as f:
            # A stored port other than the program's: the page follows the program's.
            f.write(PAGE_PROBE.replace("@PORT@", str(free_port())).replace("@UPDATES@", updates))
        return {"QUARVEL_TEST_PROBE": probe}

    # The update manifest, from a loopback server as the page of the program's
    # own origin reads it.
    class Manifest(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            body = json.dumps({"version": "6.0.20", "notes": "Fixes.", "downloads": {}}).encode()
            self.send_response(200 if self.path == "/dist/quarvel-6/latest.json" else 404)
            self.send_header("Content-Type", "application/json")
            self.send_header("Access-Control-Allow-Origin", "*")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manifest)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    updates = f"http://127.0.0.1:{httpd.server_address[1]}"
    p = Program(binary, env)
    try:
        def records():
            out = []
            for line in p.stderr():
                m = re.search(r"CONSOLE LOG QVT (\{.*\})$", line)
                if m:
                    out.append(json.loads(m.group(1)))
            return out

        def record(kind):
            found = [r for r in records() if r["kind"] in (kind, "timeout")]
            if found and found[0]["kind"] == "timeout":
                fail(f"the page timed out waiting for {found[0]['what']}:\n" + "\n".join(p.stderr()[-30:]))
            return found[0] if found else None

        shot = os.path.join(p.dir, "page.png")
        wait_for("the window titled 'Quarvel v6'", lambda: screenshot("Quarvel v6", shot) or p.exited())
        server = wait_for("a server child", lambda: children(p.proc.pid))[0]
        wait_for("the server answering", lambda: answers_upgrade(p.port))

        # The built page, not the start page: its root shows the demo devices
        # under its title, with the bridge injected.
        home = wait_for("the page's home", lambda: record("home") or p.exited())
        if home["title"] != "Quarvel v6" or home["bridge"] != "object" or home["devices"] < 1:
            fail(f"home page {home!r}")
        # Its control connection reached the server child on the test's port.
        hello = wait_for("server_info", lambda: record("server_info") or p.exited())
        # It presents the server's connection secret in the address's query.
        base, _, query = hello["url"].partition("?")
        if base.rstrip("/") != f"ws://127.0.0.1:{p.port}" or not re.fullmatch(r"secret=[0-9a-f]{64}", query):
            fail(f"the page connected to {hello['url']}")
        # A demo workspace opens on that server.
        ws = wait_for("the demo workspace", lambda: record("workspace") or p.exited())
        if ws["serverDown"]:
            fail("the server-down dialog is up")
        if children(p.proc.pid) != [server]:
            fail("the server child was restarted")
        banner = wait_for("the update banner", lambda: record("update-banner") or p.exited())
        if "Quarvel 6.0.20 is available, you have 6.0.19" not in banner["text"]:
            fail(f"update banner {banner!r}")
        print("page test passed")
    finally:
        httpd.shutdown()
        p.finish()


# Drives the real page through the frame's paths and reports each state as a
# console line; the test checks the windows, the files and the exit.
FRAME_PROBE = """(() => {
  const report = (r) => console.log("QVT " + JSON.stringify(r));
  localStorage.setItem("quarvel.settings.serverPort", "@PORT@");
  localStorage.setItem("quarvel.settings.checkAppUpdates", "false");
  localStorage.setItem("quarvel.settings.checkProtocolUpdates", "false");
  if (new URLSearchParams(location.search).has("view")) {
    const end = Date.now() + 60000;
    const seen = () => document.querySelector(".view-window .view-window-title")
      ? report({ kind: "view-window", title: document.title, label: window.__QUARVEL__.label })
      : Date.now() < end && setTimeout(seen, 100);
    window.addEventListener("DOMContentLoaded", seen);
    return;
  }
  const $ = (q) => document.querySelector(q);
  // Each step passed is reported: the test waits for as long as the page moves.
  const until = (what, check) => new Promise((resolve) => {
    const end = Date.now() + 60000;
    const tick = () => {
      const got = check();
      if (got) {
        report({ kind: "step", what });
        return resolve(got);
      }
      if (Date.now() > end) return report({ kind: "timeout", what, tabs: [...document.querySelectorAll(".tab")].map((t) => t.textContent),
        state: $(".capture-state")?.dataset.state, dialogs: [...document.querySelectorAll(".modal-backdrop")].map((d) => d.textContent) });
      setTimeout(tick, 100);
    };
    tick();
  });
  const button = (root, text) => [...root.querySelectorAll("button")].find((b) => b.textContent.trim() === text);
  const fileMenu = async (entry) => {
    $('[title="File: new, open, save, duplicate"]').click();
    (await until("the file menu", () => button(document.querySelector(".ws-actions-menu") ?? document, entry))).click();
  };
  const capture = async () => {
    // The shortest length the device lists, where it lists them; else the device's own length.
    const length = await until("the Device card", () => $(".device-card .dc-length .combo") || $(".device-card .memory-btn"));
    if (length.classList.contains("combo")) {
      length.click();
      (await until("the listed lengths", () => $(".combo-pop .combo-opt"))).click();
    }
    // Once the workspace is loaded: no job dialog in the way.
    const run = () => [...document.querySelectorAll(".run-btn")].find((b) => b.textContent.includes("Start capture"));
    (await until("Start capture", () => { const b = run(); return b && !b.disabled && !$(".modal-backdrop") && b; })).click();
    // A demo tab first offers demo signals: decline them, as a user who just wants a capture does.
    const started = await until("the capture to start", () => $(".demo-capture") || $(".tab.active .tab-dirty"));
    if (started.classList.contains("demo-capture")) button(started, "Start without script").click();
    // A capture changes the workspace: its tab is marked dirty.
    await until("the dirty mark of the capture", () => $(".tab.active .tab-dirty"));
  };
  // Gates the test opens by writing a file into the data folder (which the page may read).
  const gate = (name) => new Promise((resolve) => {
    const end = Date.now() + 60000;
    const tick = async () => {
      if (await window.__QUARVEL__.invoke("plugin:fs|exists", { path: "@DATA@/go-" + name }).catch(() => false)) return resolve();
      if (Date.now() > end) return report({ kind: "timeout", what: "the go for " + name });
      setTimeout(tick, 100);
    };
    tick();
  });
  window.addEventListener("DOMContentLoaded", async () => {
    (await until("the Egret card", () => $('.dev-card[data-device="egret"] button'))).click();
    await until("the workspace", () => $('.capture-state[data-state="idle"]'));
    await capture();
    // Tear the Hex View off the bottom panel with a drag.
    $('.views-card [data-view="hex"]').click();
    const tab = await until("the Hex View in the panel", () => $('.bottom-tab[data-view="hex"]'));
    const r = tab.getBoundingClientRect();
    const at = (type, dx, dy) => (type === "pointerdown" ? tab : window).dispatchEvent(new PointerEvent(type, {
      bubbles: true, button: 0, buttons: 1, clientX: r.left + 10 + dx, clientY: r.top + 8 + dy }));
    at("pointerdown", 0, 0);
    at("pointermove", 30, -30);
    at("pointerup", 30, -30);
    await until("the Hex View torn off", () => !$('.bottom-tab[data-view="hex"]'));
    report({ kind: "torn-off" });
    // Save as: the file chooser's answer names the file.
    await fileMenu("Save as…");
    await until("the saved file state", () => !$(".tab-dirty") && JSON.parse(localStorage.getItem("quarvel.recentFiles") ?? "[]").length === 1);
    await fileMenu("Save as…");
    await until("the second save", () => JSON.parse(localStorage.getItem("quarvel.recentFiles") ?? "[]").length === 2);
    report({ kind: "saved", recent: JSON.parse(localStorage.getItem("quarvel.recentFiles")) });
    // A drop of the first file (and of a text file, which is left alone) opens it in a tab.
    const first = JSON.parse(localStorage.getItem("quarvel.recentFiles"))[1];
    await window.__QUARVEL__.invoke("test_drop", { uris: ["file://" + first, "file:///nowhere/notes.txt"] });
    await until("the dropped file's tab", () => [...document.querySelectorAll(".tab .tab-name")].some((t) => t.textContent === "first"));
    report({ kind: "dropped", tabs: [...document.querySelectorAll(".tab .tab-name")].map((t) => t.textContent) });
    // Unsaved work: closing the window asks first; Cancel keeps the program.
    document.querySelector('.tab[data-wsid="0"]').dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 }));
    window.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
    await until("the Egret tab", () => $('.main-row[data-wsid="0"]'));
    await capture();
    await window.__QUARVEL__.invoke("plugin:window|close");
    const ask = await until("the unsaved-changes question", () => $('[role="dialog"][aria-label="Unsaved changes"]'));
    report({ kind: "quit-asked", text: ask.textContent });
    await gate("cancel");
    button(ask, "Cancel").click();
    report({ kind: "quit-cancelled" });
    await gate("quit");
    await window.__QUARVEL__.invoke("plugin:window|close");
    const again = await until("the question again", () => $('[role="dialog"][aria-label="Unsaved changes"]'));
    button(again, "Close without saving").click();
  });
})();
"""


def test_frame(binary):
    answers = {}

    def env(p):
        probe = os.path.join(p.dir, "probe.js")
        with open(probe, "w") as f:
            f.write(FRAME_PROBE.replace("@PORT@", str(p.port)).replace("@DATA@", p.data))
        answers["first"] = os.path.join(p.dir, "first.quarv")
        answers["second"] = os.path.join(p.dir, "second.quarv")
        canned = os.path.join(p.dir, "answers.json")
        with open(canned, "w") as f:
            json.dump({"save": [answers["first"], answers["second"]]}, f)
        return {"QUARVEL_TEST_PROBE": probe, "QUARVEL_TEST_DIALOG_ANSWERS": canned}

    p = Program(binary, env)
    try:
        def records():
            out = []
            for line in p.stderr():
                m = re.search(r"CONSOLE LOG QVT (\{.*\})$", line)
                if m:
                    out.append(json.loads(m.group(1)))
            return out

        def record(kind):
            found = [r for r in records() if r["kind"] in (kind, "timeout")]
            if found and found[0]["kind"] == "timeout":
                fail(f"the page timed out waiting for {found[0]['what']}:\n" + "\n".join(p.stderr()[-40:]))
            return found[0] if found else None

        wait_for("the main window", lambda: window_id("Quarvel v6") or p.exited())
        wait_for("the torn-off view", lambda: record("torn-off") or p.exited(), moving=p.progress)
        # A second real window of the program, with its own web view on the same page.
        view = wait_for("the view window's page", lambda: record("view-window") or p.exited())
        if not view["label"].startswith("view-hex-") or view["title"] != "Egret - Hex View":
            fail(f"view window {view!r}")
        wait_for("the view window on screen", lambda: window_id("Egret - Hex View") or p.exited())
        # Kept beside the program for a look after the run.
        shots = os.path.join(os.path.dirname(os.path.abspath(binary)), "gui-shots")
        os.makedirs(shots, exist_ok=True)
        screenshot("Egret - Hex View", os.path.join(shots, "frame-view-window.png"))
        saved = wait_for("the saves", lambda: record("saved") or p.exited(), moving=p.progress)
        if saved["recent"] != [answers["second"], answers["first"]]:
            fail(f"recent files {saved!r}")
        for f in ("first", "second"):
            if not os.path.isfile(answers[f]) or os.path.getsize(answers[f]) == 0:
                fail(f"the save through the file chooser wrote no {f} file")
        print("frame test: second window and saves passed", flush=True)
        dropped = wait_for("the dropped file", lambda: record("dropped") or p.exited(), moving=p.progress)
        if dropped["tabs"] != ["Egret", "first"]:
            fail(f"tabs after the drop {dropped!r}")
        asked = wait_for("the quit question", lambda: record("quit-asked") or p.exited(), moving=p.progress)
        if "has changes that are not saved" not in asked["text"]:
            fail(f"quit question {asked!r}")
        screenshot("Quarvel v6", os.path.join(shots, "frame-quit-asked.png"))
        open(os.path.join(p.data, "go-cancel"), "w").close()
        wait_for("the cancelled quit", lambda: record("quit-cancelled") or p.exited(), moving=p.progress)
        time.sleep(1.0)
        if p.proc.poll() is not None:
            fail("the program ended although the quit was cancelled")
        open(os.path.join(p.data, "go-quit"), "w").close()
        # Answered "Close without saving", the program ends on its own.
        code = wait_for("the program's end", lambda: p.proc.poll() is not None and (p.proc.returncode,), moving=p.progress)
        if code != (0,):
            fail(f"the program ended with {code}")
        print("frame test passed")
    finally:
        p.finish()


# The recovery test's probe: a capture with autosave every 30 s, then, once a second, which dialogs
# show and where the buttons of the road back are.
RECOVERY_PROBE = """(() => {
  const report = (r) => console.log("QVT " + JSON.stringify(r));
  localStorage.setItem("quarvel.settings.serverPort", "@PORT@");
  localStorage.setItem("quarvel.settings.autosaveEnabled", "true");
  localStorage.setItem("quarvel.settings.autosaveIntervalMin", "0.5");
  const wait = (check, then) => { const t = () => { const g = check(); if (g) then(g); else setTimeout(t, 100); }; t(); };
  const byText = (root, text) => [...root.querySelectorAll("button")].find((b) => b.textContent === text);
  const rect = (b) => { if (!b) return null; const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; };
  window.addEventListener("DOMContentLoaded", () => {
    setInterval(() => {
      const dialogs = [...document.querySelectorAll('[role="dialog"]')];
      const named = (n) => dialogs.find((d) => d.getAttribute("aria-label") === n);
      const stopped = named("The server stopped");
      const crash = named("Last session crashed");
      report({ kind: "look", dialogs: dialogs.map((d) => d.getAttribute("aria-label")), tabs: document.querySelectorAll(".tab").length,
        stopped: stopped ? stopped.textContent : null, open: stopped ? rect(byText(stopped, "Open the autosave")) : null,
        ok: stopped ? rect(byText(stopped, "OK")) : null,
        crash: crash ? crash.textContent : null, crashButtons: crash ? [...crash.querySelectorAll("button")].map((b) => b.textContent) : null });
    }, 250);
    wait(() => document.querySelector('#root .dev-card[data-device="egret"] button'), (b) => { b.click();
      wait(() => document.querySelector('.capture-state[data-state="idle"]'), () => {
        [...document.querySelectorAll(".run-btn")].find((x) => x.textContent.includes("Start capture")).click();
        wait(() => document.querySelector(".demo-capture"), (d) => byText(d, "Start without script").click());
        wait(() => document.querySelector('.capture-state[data-state="done"]'), () => report({ kind: "captured" }));
      });
    });
  });
})();
"""


def test_recovery(binary):
    """kill -9 of the server with a captured, autosaved workspace: what was lost comes first, alone;
    a real press held 80 ms opens its autosave; then the crash report, with no sending in a build
    without a report address."""
    def env(p):
        probe = os.path.join(p.dir, "probe.js")
        with open(probe, "w") as f:
            f.write(RECOVERY_PROBE.replace("@PORT@", str(p.port)))
        return {"QUARVEL_TEST_PROBE": probe, "QUARVEL_CRASH_WEBHOOK": ""}

    p = Program(binary, env)
    pointer = None
    try:
        def records(kind):
            out = []
            for line in p.stderr():
                m = re.search(r"CONSOLE LOG QVT (\{.*\})$", line)
                if m:
                    r = json.loads(m.group(1))
                    if r["kind"] == kind:
                        out.append(r)
            return out

        def look():
            got = records("look")
            return got[-1] if got else None

        def press(at, hold):
            wid = window_id("Quarvel v6")
            x, y, _, _ = geometry(wid)
            pointer.move(x + at[0], y + at[1])
            time.sleep(0.2)
            pointer.button(True)
            time.sleep(hold)
            pointer.button(False)

        wait_for("the capture", lambda: records("captured") or p.exited())
        autosaves = os.path.join(p.data, "autosave")
        wait_for("an autosave", lambda: os.path.isdir(autosaves) and any(n.endswith(".quarv") for n in os.listdir(autosaves)))
        time.sleep(1.0)
        server = wait_for("the server child", lambda: children(p.proc.pid))[0]
        seen = len(records("look"))
        os.kill(server, signal.SIGKILL)
        wait_for("the new server", lambda: [c for c in children(p.proc.pid) if c != server] or p.exited())
        stopped = wait_for("the autosave offered", lambda: (look() or {}).get("open") and look() or p.exited())
        # Each look since the kill: never a dialog over another, and no crash report before the list.
        for r in records("look")[seen:]:
            if len(r["dialogs"]) > 1 or r["crash"] is not None:
                fail(f"dialogs after the kill {r['dialogs']!r}")
        if "Egret: its capture" not in stopped["stopped"]:
            fail(f"what was lost {stopped['stopped']!r}")
        shots = os.path.join(os.path.dirname(os.path.abspath(binary)), "gui-shots")
        os.makedirs(shots, exist_ok=True)
        screenshot("Quarvel v6", os.path.join(shots, "recovery-stopped.png"))
        pointer = FakeInput()
        press(stopped["open"], 0.08)
        wait_for("the autosave's tab", lambda: (look() or {}).get("tabs") == 2 or p.exited())
        # The opened autosave leaves the server's list: its line goes, and the dialog's foot moves up.
        wait_for("the autosave's line gone", lambda: not look()["open"] or p.exited())
        time.sleep(0.5)
        press(look()["ok"], 0.08)
        crash = wait_for("the crash report", lambda: (look() or {}).get("crash") and look() or p.exited())
        if crash["dialogs"] != ["Last session crashed"]:
            fail(f"dialogs with the crash report {crash['dialogs']!r}")
        if any("Send" in b for b in crash["crashButtons"]) or "The crash record was kept in " + os.path.join(p.data, "logs") not in crash["crash"]:
            fail(f"crash report without an address {crash!r}")
        time.sleep(1.0)
        screenshot("Quarvel v6", os.path.join(shots, "recovery-crash.png"))
        print("recovery test passed")
    finally:
        if pointer:
            pointer.close()
        p.finish()


# The shell test's probe: marks each page load and dropped files, and stands
# for a page that stopped answering: its close listener never returns.
SHELL_PROBE = """(() => {
  const report = (r) => console.log("QVT " + JSON.stringify(r));
  localStorage.setItem("quarvel.settings.serverPort", "@PORT@");
  window.addEventListener("DOMContentLoaded", () => {
    const tick = () => (document.querySelector(".tab-bar .brand") ? report({ kind: "loaded" }) : setTimeout(tick, 100));
    tick();
  });
  window.__QUARVEL__.listen("window://file-drop", (e) => report({ kind: "dropped", paths: e.payload.paths }));
  window.__QUARVEL__.listen("app://quit-requested", () => {
    report({ kind: "hanging" });
    for (;;) {}
  });
})();
"""


def web_processes(pid):
    # The kernel keeps 15 characters of the name.
    return children(pid, "WebKitWebProces")


def near(g, want):
    """Whether geometry g is within 2 px of want in each of its fields."""
    return all(abs(a - b) <= 2 for a, b in zip(g, want))


def drag_to(x, wid, at, by, want, what):
    """Presses at `at`, moves by `by` and lets go once the window's geometry is within 2 px of
    `want`: a loaded program follows the pointer late, and a release before it caught up would end
    the drag short. The geometry after the release."""
    x.press_and_move(at[0], at[1], by[0], by[1])
    wait_for(what, lambda: near(geometry(wid), want), moving=lambda: geometry(wid),
             detail=lambda: f": at {geometry(wid)}, want {want}")
    x.button(False)
    return geometry(wid)


def move_window(x, wid, at, by, what):
    """Drags the window by its drag region: presses at `at`, moves by `by` and lets go once the window
    is within 2 px of where it was plus `by`. The program begins the move where the pointer is when the
    page asks for it, which under load is further along than where the pointer crossed the page's
    threshold: the window then keeps a fixed offset from the pointer, so the pointer goes on by what
    the window is short, each time the window has held still."""
    g0 = geometry(wid)
    want = (g0[0] + by[0], g0[1] + by[1]) + g0[2:]
    x.press_and_move(at[0], at[1], by[0], by[1])
    pointer = [at[0] + by[0], at[1] + by[1]]
    seen = {"last": None, "since": time.monotonic(), "nudges": 0}

    def there():
        g = geometry(wid)
        if near(g, want):
            return g
        if g != seen["last"]:
            seen.update(last=g, since=time.monotonic())
        elif time.monotonic() - seen["since"] >= 0.5:
            if g[:2] == g0[:2]:
                # A move begun after the last step waits for the pointer's next motion.
                seen["nudges"] += 1
                x.move(pointer[0] + seen["nudges"] % 2, pointer[1])
            else:
                pointer[0] += want[0] - g[0]
                pointer[1] += want[1] - g[1]
                x.move(*pointer)
            seen["since"] = time.monotonic()
        return None

    wait_for(what, there, moving=lambda: seen["last"], detail=lambda: f": at {geometry(wid)}, want {want}")
    x.button(False)
    return geometry(wid)


def check_move_and_resize(x, wid, where):
    """The frameless window as a person moves and resizes it: a tap on the drag region, a drag, a corner
    and an edge pulled. `where` names the setting in the failures."""
    def fail_here(msg):
        fail(f"{where}: {msg}")

    gx, gy, gw, gh = geometry(wid)

    # A tap on the drag region (press and release at once) moves nothing,
    # not even when the pointer moves on afterwards.
    x.move(gx + 40, gy + 16)
    time.sleep(0.3)
    x.button(True)
    x.button(False)
    time.sleep(1.0)
    for i in range(1, 6):
        x.move(gx + 40 + 30 * i, gy + 16 + 20 * i)
        time.sleep(0.1)
    time.sleep(1.0)
    if geometry(wid) != (gx, gy, gw, gh):
        fail_here(f"a tap on the drag region moved the window: {(gx, gy, gw, gh)} to {geometry(wid)}")
    # A press held and moved does move it, and it stays where it was let go.
    moved = move_window(x, wid, (gx + 40, gy + 16), (60, 40), f"{where}: the window to follow the drag")
    time.sleep(1.0)
    if geometry(wid) != moved:
        fail_here(f"the window went on moving after the drag ended: {moved} to {geometry(wid)}")
    gx, gy = moved[:2]

    # The bottom-right corner and the left edge resize the frameless window.
    want = (gx, gy, gw - 120, gh - 80)
    after = drag_to(x, wid, (gx + gw - 2, gy + gh - 2), (-120, -80), want, f"{where}: the corner resize")
    if not near(after, want):
        fail_here(f"corner pulled by (-120, -80): {(gx, gy, gw, gh)} to {after}")
    gx, gy, gw, gh = after
    want = (gx + 70, gy, gw - 70, gh)
    after = drag_to(x, wid, (gx + 2, gy + gh // 2), (70, 0), want, f"{where}: the edge resize")
    if not near(after, want):
        fail_here(f"left edge pulled by 70: {(gx, gy, gw, gh)} to {after}")
    time.sleep(1.0)
    if geometry(wid) != after:
        fail_here(f"the window went on changing after the resize ended: {after} to {geometry(wid)}")
    return after


def test_shell(binary):
    def env(p):
        probe = os.path.join(p.dir, "probe.js")
        with open(probe, "w") as f:
            f.write(SHELL_PROBE.replace("@PORT@", str(p.port)))
        return {"QUARVEL_TEST_PROBE": probe}

    shots = os.path.join(os.path.dirname(os.path.abspath(binary)), "gui-shots")
    os.makedirs(shots, exist_ok=True)
    title = "Quarvel v6"

    def records(p, kind):
        out = []
        for line in p.stderr():
            m = re.search(r"CONSOLE LOG QVT (\{.*\})$", line)
            if m and json.loads(m.group(1))["kind"] == kind:
                out.append(json.loads(m.group(1)))
        return out

    def shown(p):
        wid = window_id(title)
        return wid if wid and screenshot(title, os.path.join(p.dir, "shot.png")) else p.exited()

    p = Program(binary, env)
    x = FakeInput()
    try:
        wid = wait_for("the window", lambda: shown(p))
        wait_for("the page", lambda: records(p, "loaded") or p.exited())
        gx, gy, gw, gh = check_move_and_resize(x, wid, "without a window manager")
        screenshot(title, os.path.join(shots, "shell-resized.png"))
        print("shell test: drag region and resize borders passed", flush=True)

        # The web process dies: a notice with Reload and Quit; Reload (the
        # focused button) brings the page back.
        for pid in wait_for("the web process", lambda: web_processes(p.proc.pid)):
            os.kill(pid, signal.SIGKILL)
        p.wait_line_containing("window main: the page stopped")
        time.sleep(1.0)
        screenshot(title, os.path.join(shots, "shell-page-gone.png"))
        x.move(gx + gw // 2, gy + gh // 2)
        time.sleep(0.3)
        x.key(0xFF0D)  # Return
        wait_for("the page after Reload", lambda: len(records(p, "loaded")) >= 2 or p.exited())
        time.sleep(1.5)
        screenshot(title, os.path.join(shots, "shell-reloaded.png"))

        # A close request the page does not answer closes the window all the same.
        x.ask_to_close(wid)
        wait_for("the page's close listener", lambda: records(p, "hanging") or p.exited())
        code = p.proc.wait(timeout=BOUND)
        if code != 0 or "closing: the page did not answer the close request" not in p.stderr():
            fail(f"exit code {code} after an unanswered close:\n" + "\n".join(p.stderr()[-20:]))
        print("shell test: web process and unanswered close passed", flush=True)
    finally:
        p.finish()

    # A second start on the same data folder brings the first window forward,
    # hands it its workspace file and ends; the first keeps its server.
    p = Program(binary, env)
    try:
        wid = wait_for("the window", lambda: shown(p))
        wait_for("the page", lambda: records(p, "loaded") or p.exited())
        server = wait_for("the server child", lambda: children(p.proc.pid))[0]
        file = os.path.join(p.dir, "bench.quarv")
        second = subprocess.run([binary, file], env=p.env, capture_output=True, text=True, timeout=BOUND)
        if second.returncode != 0 or "its window was brought to the front" not in second.stderr:
            fail(f"the second start ended with {second.returncode}:\n{second.stderr[-2000:]}")
        p.wait_line("a later start asked for the window")
        dropped = wait_for("the file handed on", lambda: records(p, "dropped") or p.exited())
        if dropped[0]["paths"] != [file]:
            fail(f"handed on {dropped!r}")
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=BOUND).stdout
        if tree.count(f'"{title}"') != 1:
            fail("a second window opened on the same data folder")
        if not alive(server):
            fail("the second start touched the first one's server")

        # With its page gone, a close request closes at once.
        for pid in wait_for("the web process", lambda: web_processes(p.proc.pid)):
            os.kill(pid, signal.SIGKILL)
        p.wait_line_containing("window main: the page stopped")
        x.ask_to_close(wid)
        code = p.proc.wait(timeout=BOUND)
        if code != 0 or "closing: the page is gone and cannot answer the close request" not in p.stderr():
            fail(f"exit code {code} after closing a window without its page:\n" + "\n".join(p.stderr()[-20:]))
        wait_for("the server to end with the program", lambda: not alive(server))
    finally:
        p.finish()

    # The same moves under a window manager on the same display.
    wm = WindowManager()
    p = Program(binary, env)
    try:
        wid = wait_for("the window", lambda: shown(p))
        wait_for("the page", lambda: records(p, "loaded") or p.exited())
        # Managed: the window manager took the window into a frame of its own.
        wait_for("the window manager to take the window", lambda: managed(wid) or p.exited())
        time.sleep(1.0)
        subprocess.run(["import", "-window", "root", os.path.join(shots, "shell-wm-start.png")], timeout=BOUND)
        check_move_and_resize(x, wid, "under a window manager")
        subprocess.run(["import", "-window", "root", os.path.join(shots, "shell-wm-resized.png")], timeout=BOUND)
        if wm.proc.poll() is not None:
            fail(f"the window manager ended with {wm.proc.returncode}")
        print("shell test passed")
    finally:
        x.close()
        p.finish()
        wm.finish()


def shown_tooltips():
    """The mapped tooltip windows on the display, by id."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True, timeout=BOUND).stdout
    out = []
    for wid in re.findall(r"^\s+(0x[0-9a-f]+)", tree, re.M):
        kind = subprocess.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], capture_output=True, text=True,
                              timeout=BOUND).stdout
        if "_NET_WM_WINDOW_TYPE_TOOLTIP" not in kind:
            continue
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, timeout=BOUND).stdout
        if "Map State: IsViewable" in info:
            out.append(wid)
    return out


# The tooltip test's probe: opens the demo workspace, reports where its tab's
# close button is, and reports when the tab is gone.
TOOLTIP_PROBE = """(() => {
  const report = (r) => console.log("QVT " + JSON.stringify(r));
  localStorage.setItem("quarvel.settings.serverPort", "@PORT@");
  const wait = (check, then) => {
    const tick = () => {
      const got = check();
      if (got) return then(got);
      setTimeout(tick, 100);
    };
    tick();
  };
  window.addEventListener("DOMContentLoaded", () => {
    wait(() => document.querySelector('#root .dev-card[data-device="egret"] button'), (button) => {
      button.click();
      wait(() => document.querySelector('.capture-state[data-state="idle"]') && document.querySelector(".tab .tab-close"),
        (close) => {
          const r = close.getBoundingClientRect();
          report({ kind: "close-button", x: r.left + r.width / 2, y: r.top + r.height / 2, title: close.title });
          wait(() => !document.querySelector(".tab .tab-close"), () => {
            const n = document.querySelector(".tab-bar .new-tab").getBoundingClientRect();
            report({ kind: "tab-gone", x: n.left + n.width / 2, y: n.top + n.height / 2 });
          });
          // Closed from outside, with no press or key that would hide a tooltip.
          // Closed by the page itself once the pointer steps 3 px right of the
          // button's middle: no press or key that would hide a tooltip.
          const cue = Math.round(r.left + r.width / 2) + 3;
          const step = (e) => {
            if (Math.round(e.clientX) !== cue) return;
            document.removeEventListener("pointermove", step);
            close.click();
          };
          document.addEventListener("pointermove", step);
        });
    });
  });
})();
"""


def test_tooltip(binary):
    """A titled element's tooltip goes when the element is removed under the pointer."""
    def env(p):
        probe = os.path.join(p.dir, "probe.js")
        with open(probe, "w") as f:
            f.write(TOOLTIP_PROBE.replace("@PORT@", str(p.port)))
        return {"QUARVEL_TEST_PROBE": probe}

    shots = os.path.join(os.path.dirname(os.path.abspath(binary)), "gui-shots")
    os.makedirs(shots, exist_ok=True)
    title = "Quarvel v6"

    def record(p, kind):
        for line in p.stderr():
            m = re.search(r"CONSOLE LOG QVT (\{.*\})$", line)
            if m and json.loads(m.group(1))["kind"] == kind:
                return json.loads(m.group(1))
        return p.exited()

    p = Program(binary, env)
    x = FakeInput()
    try:
        wid = wait_for("the window", lambda: window_id(title) or p.exited())
        close = wait_for("the workspace tab", lambda: record(p, "close-button"))
        gx, gy = geometry(wid)[:2]

        def enter():
            # Into the button from beside it, so the page sees the pointer enter.
            x.move(gx + close["x"] - 30, gy + close["y"])
            time.sleep(0.3)
            for i in range(1, 7):
                x.move(gx + close["x"] - 30 + 5 * i, gy + close["y"])
                time.sleep(0.05)

        # A busy page may miss the entry: the pointer enters again each while
        # no tooltip shows.
        entered = [time.monotonic()]
        enter()

        def tooltip_or_enter_again():
            got = shown_tooltips() or p.exited()
            if not got and time.monotonic() - entered[0] > 10:
                enter()
                entered[0] = time.monotonic()
            return got

        wait_for("the close button's tooltip", tooltip_or_enter_again)
        subprocess.run(["import", "-window", "root", os.path.join(shots, "tooltip-shown.png")], timeout=BOUND)
        x.move(round(gx + close["x"]) + 3, gy + close["y"])
        gone = wait_for("the tab to go", lambda: record(p, "tab-gone"))
        # GTK would bring a tooltip back after a short while if the view still asked for it.
        time.sleep(3.0)
        subprocess.run(["import", "-window", "root", os.path.join(shots, "tooltip-after-close.png")], timeout=BOUND)
        if shown_tooltips():
            fail("the closed tab's tooltip is still on screen")
        # Tooltips come back once the pointer moves on to another titled element.
        x.move(gx + gone["x"] - 6, gy + gone["y"])
        time.sleep(0.2)
        x.move(gx + gone["x"], gy + gone["y"])
        wait_for("the next element's tooltip", lambda: shown_tooltips() or p.exited())
        print("tooltip test passed")
    finally:
        x.close()
        p.finish()


def tar_gz(entries):
    """A gzip-compressed tar of (name, bytes) files."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as t:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o755
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def test_update(binary):
    """A portable copy of the test program downloads and verifies packages from
    a loopback HTTP server and installs the sound one over its own folder."""
    work = tempfile.mkdtemp(prefix="quarvel-update-")
    app = os.path.join(work, "Quarvel")
    os.makedirs(os.path.join(app, "data"))
    shutil.copy2(binary, os.path.join(app, "quarvel-testhost"))
    shutil.copytree(os.path.join(os.path.dirname(binary), "icons"), os.path.join(app, "icons"))
    # A copy, not a link: a link would make every server that other tests start
    # from the build folder look like one running from this copy.
    shutil.copy2(os.path.realpath(os.path.join(os.path.dirname(binary), "quarvel-server")),
                 os.path.join(app, "quarvel-server"))
    open(os.path.join(app, "portable.txt"), "w").close()
    with open(os.path.join(app, "data", "mine.txt"), "w") as f:
        f.write("the user's data")

    good = tar_gz([("quarvel-6.0.20/quarvel-testhost", b"the new program"),
                   ("quarvel-6.0.20/portable.txt", b""),
                   ("quarvel-6.0.20/VERSION", b"6.0.20" + bytes(300000))])
    bad = tar_gz([("quarvel-6.0.20/VERSION", b"6.0.20"), ("quarvel-6.0.20/../../escaped", b"x")])
    files = {"/dist/quarvel-6.0.20.tar.gz": good, "/dist/escaping.tar.gz": bad}

    class Serve(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            body = files.get(self.path)
            if body is None:
                self.send_response(404)
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(0, len(body), 16384):
                self.wfile.write(body[i:i + 16384])

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Serve)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{httpd.server_address[1]}"
    stray = os.path.join(work, "stray.tar.gz")
    with open(stray, "wb") as f:
        f.write(good)

    def env(p):
        q = (f"good={base}/dist/quarvel-6.0.20.tar.gz&goodsha={hashlib.sha256(good).hexdigest()}"
             f"&bad={base}/dist/escaping.tar.gz&badsha={hashlib.sha256(bad).hexdigest()}&stray={stray}")
        return {"QUARVEL_TEST_START": "/__test__/update.html?" + q}

    p = Program(os.path.join(app, "quarvel-testhost"), env)
    try:
        code = p.wait_quit()
        records = {}
        for line in p.stderr():
            m = re.search(r"CONSOLE LOG QVT (\{.*\})$", line)
            if m:
                r = json.loads(m.group(1))
                records[r["kind"]] = r
        if "failed" in records:
            fail(f"the page failed: {records['failed']}")
        cache = os.path.join(p.home, ".cache", "com.morvane.quarvel")

        if records["kind"].get("ok") != {"kind": "portable", "prefix": None}:
            fail(f"install kind {records['kind']!r}")
        mismatch = records["mismatch"].get("err", "")
        if not mismatch.startswith("the download does not match what the manifest describes (expected 0000") \
                or not mismatch.endswith(f"got {hashlib.sha256(good).hexdigest()}); nothing was installed"):
            fail(f"mismatch {records['mismatch']!r}")
        if records["escaping-download"].get("ok") != os.path.join(cache, "escaping.tar.gz"):
            fail(f"escaping download {records['escaping-download']!r}")
        if records["escaping-apply"].get("err") != ("the package holds an entry that would land outside its folder "
                                                    "(quarvel-6.0.20/../../escaped); nothing was installed"):
            fail(f"escaping package {records['escaping-apply']!r}")
        if os.path.exists(os.path.join(work, "escaped")) or os.path.exists(os.path.join(app, "escaped")):
            fail("the escaping entry was written")
        if records["stray-apply"].get("err") != \
                "this file was not downloaded and verified by this program; nothing was installed":
            fail(f"a file the program did not download {records['stray-apply']!r}")

        download = records["download"]
        if download.get("ok") != os.path.join(cache, "quarvel-6.0.20.tar.gz"):
            fail(f"download {download!r}")
        events = download["progress"]
        if not events or events[-1] != {"received": len(good), "total": len(good)} \
                or any(e["received"] > e["total"] for e in events) \
                or [e["received"] for e in events] != sorted(e["received"] for e in events):
            fail(f"progress events {events!r}")
        if records["apply"].get("ok") != "restart":
            fail(f"apply {records['apply']!r}")
        if code != 0:
            fail(f"exit code {code}")

        # The folder holds the new version; the data folder is the user's still.
        left = sorted(os.listdir(app))
        if left != ["VERSION", "data", "portable.txt", "quarvel-testhost"]:
            fail(f"the program folder holds {left!r}")
        with open(os.path.join(app, "quarvel-testhost"), "rb") as f:
            if f.read() != b"the new program":
                fail("the program was not replaced")
        with open(os.path.join(app, "data", "mine.txt")) as f:
            if f.read() != "the user's data":
                fail("the data folder was touched")
        if os.path.exists(os.path.join(cache, "quarvel-6.0.20.tar.gz")):
            fail("the installed package was left in the cache")
        print("update test passed")
    finally:
        httpd.shutdown()
        p.finish()
        shutil.rmtree(work, ignore_errors=True)


PR_SET_CHILD_SUBREAPER = 36


def own_processes():
    """The living processes whose parent is this one; ended ones are reaped."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) != os.getpid():
            continue
        if fields[0] == "Z":
            try:
                os.waitpid(int(entry), os.WNOHANG)
            except ChildProcessError:
                pass
        else:
            out.append(f"{entry} ({stat[stat.index('(') + 1:stat.rindex(')')]})")
    return out


def end_own_processes():
    """Kills what the test started and what those left to it, then its X server."""
    xvfb = DISPLAY.proc.pid if DISPLAY else None
    end = time.monotonic() + BOUND
    while time.monotonic() < end:
        left = [int(e.split()[0]) for e in own_processes() if int(e.split()[0]) != xvfb]
        if not left:
            break
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
    if DISPLAY:
        DISPLAY.close()


if __name__ == "__main__":
    # Orphans of what the test starts come to this process, so none can
    # outlive the test unseen.
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        fail("cannot become the subreaper of the test's processes")
    Display()
    {"window": test_window, "bridge": test_bridge, "restart": test_restart, "page": test_page,
     "update": test_update, "frame": test_frame, "shell": test_shell,
     "tooltip": test_tooltip, "recovery": test_recovery}[sys.argv[1]](sys.argv[2])
    # All but the X server end by themselves.
    others = lambda: [e for e in own_processes() if int(e.split()[0]) != DISPLAY.proc.pid]
    end = time.monotonic() + BOUND
    while others() and time.monotonic() < end:
        time.sleep(0.1)
    if others():
        fail("processes outlived the test: " + ", ".join(others()))
    DISPLAY.close()

"""Starting quarvel-server for end-to-end tests: a free loopback port, a fresh
data folder, and every wait bounded by a quiet time."""

import atexit
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

SERVER = None  # the binary's path, set by each test's main
# Seconds a wait goes on after what it waits on last moved (or, where nothing
# shows progress, after it began): generous, so that a loaded two-core machine
# takes longer but does not fail.
QUIET = 60.0
# A test body's own limit: only a backstop for a wait that is not bounded
# itself, far above what any body takes on a loaded two-core machine.
BACKSTOP = 600.0
SECRET_FILE = "connection-secret"
_made_dirs = []
_by_port = {}  # port -> the Server listening there
atexit.register(lambda: [shutil.rmtree(d, ignore_errors=True) for d in _made_dirs])


def fresh_folder(prefix="quarvel-e2e-"):
    """A folder removed when the test process ends."""
    folder = tempfile.mkdtemp(prefix=prefix)
    _made_dirs.append(folder)
    return folder


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def library_folder(prefix, source, names):
    """A fresh folder with a `library` folder in it holding copies of the
    named scripts of `source`: (the folder, the library)."""
    root = tempfile.mkdtemp(prefix=prefix)
    lib = os.path.join(root, "library")
    os.makedirs(lib)
    for name in names:
        shutil.copy(os.path.join(source, name), lib)
    return root, lib


def library_server(lib):
    """A server on a free port whose script library is pinned to `lib`,
    once it has said it listens: (the port, the server)."""
    port = free_port()
    server = Server(["--listen", f"127.0.0.1:{port}"], env={"QUARVEL_SCRIPTS_DIR": lib})
    server.wait_stdout_line()
    return port, server


def url(port, host="127.0.0.1", secret=None):
    """The address a client of the server on `port` opens, with the server's
    connection secret (or the one given)."""
    if secret is None:
        secret = _by_port[int(port)].secret()
    return f"ws://{host}:{port}/?secret={secret}"


# An address nothing answers on (the discard port), refused at once.
NO_SCRIPT_LIST = "http://127.0.0.1:9/script_list.xml"


class Server:
    """One quarvel-server process; its output is collected as it comes."""

    def __init__(self, args, data_dir=None, env=None):
        self.data_dir = data_dir or fresh_folder()
        full_env = dict(os.environ)
        full_env.pop("QUARVEL_LISTEN", None)
        full_env["QUARVEL_DATA_DIR"] = self.data_dir
        # No script catalogue unless a test names one: a fresh library stays empty.
        full_env.setdefault("QUARVEL_SCRIPTS_URL", NO_SCRIPT_LIST)
        full_env.update(env or {})
        self.proc = subprocess.Popen(
            [SERVER, *args], env=full_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE
        )
        self.stdout_lines = []
        self.stderr_lines = []
        self._lock = threading.Lock()
        self._readers = [
            threading.Thread(target=self._read, args=(self.proc.stdout, self.stdout_lines), daemon=True),
            threading.Thread(target=self._read, args=(self.proc.stderr, self.stderr_lines), daemon=True),
        ]
        for r in self._readers:
            r.start()
        if "--listen" in args[:-1]:
            port = args[args.index("--listen") + 1].rsplit(":", 1)[-1]
            if port.isdigit():
                _by_port[int(port)] = self

    def secret(self, timeout=QUIET):
        """The connection secret the server keeps in its data folder."""
        path = os.path.join(self.data_dir, SECRET_FILE)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open(path, encoding="ascii") as f:
                    text = f.read()
                if len(text) == 64:
                    return text
            except FileNotFoundError:
                pass
            time.sleep(0.02)
        raise AssertionError(f"no connection secret in {self.data_dir}")

    def _read(self, stream, lines):
        for raw in stream:
            with self._lock:
                lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def wait_stdout_line(self, timeout=QUIET):
        """The banner; the server's start moves while it writes diagnostics
        lines, and a wait gives up `timeout` seconds after the last one."""
        deadline, seen = time.monotonic() + timeout, 0
        while time.monotonic() < deadline:
            with self._lock:
                if self.stdout_lines:
                    return self.stdout_lines[0]
                if len(self.stderr_lines) != seen:
                    seen, deadline = len(self.stderr_lines), time.monotonic() + timeout
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise AssertionError(f"no banner; stderr: {self.stderr()}")

    def wait_stderr(self, text, timeout=QUIET):
        """Waits for a diagnostics line holding text: the server's logger
        writes on a thread of its own, after the reply has gone out. It
        gives up only once the server wrote nothing new for `timeout` seconds."""
        seen, deadline = -1, time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = self.stderr()
            if any(text in line for line in lines):
                return
            if len(lines) != seen:
                seen, deadline = len(lines), time.monotonic() + timeout
            time.sleep(0.02)
        lines = self.stderr()
        raise AssertionError(f"no line with {text!r} among {len(lines)} lines; the last: {lines[-20:]}")

    def wait_exit(self, timeout=QUIET):
        code = self.proc.wait(timeout=timeout)
        self._finish()
        return code

    def _finish(self):
        for r in self._readers:
            r.join(timeout=QUIET)
        self.proc.stdout.close()
        self.proc.stderr.close()

    def stderr(self):
        with self._lock:
            return list(self.stderr_lines)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=QUIET)
        self._finish()

"""The online script list over a real server, against loopback stand-ins of
the list server and a forward proxy: a first run downloads the listed
scripts, a sync through the proxy updates the changed one and keeps the one
edited here, a sync with the list server gone reports offline, and the
proxy password is nowhere in the data folder."""

import asyncio
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import websockets

import server_harness
from server_harness import BACKSTOP, QUIET, Server, free_port
from session_test import Conn as SharedConn

OPENING = 6
STEP = QUIET
SIM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "script_list_server.py")
PASSWORD = "pw-9f3a71"


class Loopback:
    """sim's list server or proxy; the first line it prints is its port."""

    def __init__(self, *args):
        self.proc = subprocess.Popen(["/usr/bin/python3", SIM, *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.port = int(self.proc.stdout.readline())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(timeout=10)
        self.proc.stdout.close()


class Conn(SharedConn):
    @classmethod
    async def open(cls, port):
        # Raw: this test waits for the library's online_scripts broadcasts itself.
        conn = cls(await websockets.connect(server_harness.url(port), open_timeout=STEP))
        conn.opening = [json.loads(await asyncio.wait_for(conn.ws.recv(), timeout=STEP)) for _ in range(OPENING)]
        return conn

    async def sync(self):
        """The end of a sync this request started (one still finishing may
        swallow a request, so it is asked again; the last ask waits the whole quiet time)."""
        for quiet in (20, 20, QUIET):
            await self.request({"type": "sync_scripts"})
            try:
                return (await self.until(lambda m: m["type"] == "script_sync" and m["status"] != "started",
                                         quiet=quiet))[-1]
            except (AssertionError, asyncio.TimeoutError):
                continue
        raise AssertionError("no sync ended")


def script(name, version, extra=""):
    return f"/* Protocol meta info:\n<NAME>{name}</NAME>\n<VERSION>{version}</VERSION>\n*/\n{extra}\n"


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, timeout=BACKSTOP))


class OnlineList(unittest.TestCase):
    def setUp(self):
        for k in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                  "no_proxy", "NO_PROXY", "QUARVEL_SCRIPTS_DIR"):
            os.environ.pop(k, None)
        self.root = tempfile.mkdtemp(prefix="quarvel-e2e-online-")
        self.site = os.path.join(self.root, "site")
        os.makedirs(self.site)
        self.record = os.path.join(self.root, "proxied.txt")
        self.origin = Loopback("serve", self.site)
        self.proxy = Loopback("proxy", f"ann:{PASSWORD}", self.record)

    def tearDown(self):
        self.origin.stop()
        self.proxy.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def publish(self, versions):
        entries = ""
        for name, version in versions.items():
            with open(os.path.join(self.site, f"{name}.js"), "w") as f:
                f.write(script(name, version))
            entries += (f'<script url="{self.origin.url("/" + name + ".js")}"><name>{name}</name>'
                        f"<version>{version}</version></script>")
        with open(os.path.join(self.site, "script_list.xml"), "w") as f:
            f.write(f"<quarvel>{entries}</quarvel>")

    def test_first_run_sync_through_the_proxy_and_offline(self):
        self.publish({"alpha": "1.0", "beta": "1.0"})
        port = free_port()
        server = Server(["--listen", f"127.0.0.1:{port}"],
                        env={"QUARVEL_SCRIPTS_URL": self.origin.url("/script_list.xml")})
        lib = os.path.join(server.data_dir, "scripts-library-v3")

        async def body():
            # The first run fills the empty library by itself.
            deadline = time.monotonic() + QUIET
            listed = []
            while time.monotonic() < deadline:
                c = await Conn.open(port)
                [scripts] = [m for m in c.opening if m["type"] == "scripts"]
                listed = [(s["file_name"], s["version"], s["origin_url"]) for s in scripts["scripts"]]
                if len(listed) == 2:
                    break
                await c.ws.close()
                await asyncio.sleep(0.2)
            self.assertEqual(listed, [("alpha.js", "1.0", self.origin.url("/alpha.js")),
                                      ("beta.js", "1.0", self.origin.url("/beta.js"))])
            self.assertEqual(scripts["library_dir"], lib)

            # Both change online; beta was edited here and is kept.
            self.publish({"alpha": "1.1", "beta": "1.1"})
            with open(os.path.join(lib, "beta.js"), "a") as f:
                f.write("// mine\n")
            await c.request({"type": "set_proxy", "mode": "manual", "host": "127.0.0.1", "port": self.proxy.port,
                             "user": "ann", "password": PASSWORD})
            state = (await c.until(lambda m: m["type"] == "proxy_state"))[-1]
            self.assertTrue(state["has_password"])
            self.assertNotIn(PASSWORD, json.dumps(state))
            done = await c.sync()
            self.assertEqual((done["status"], done["downloaded"], done["updated"], done["skipped"], done["failed"]),
                             ("done", 0, 1, 1, 0))
            with open(self.record) as f:
                proxied = f.read().split()
            self.assertIn(self.origin.url("/script_list.xml"), proxied)
            self.assertIn(self.origin.url("/alpha.js"), proxied)
            with open(os.path.join(lib, "alpha.js")) as f:
                self.assertIn("<VERSION>1.1</VERSION>", f.read())
            with open(os.path.join(lib, "beta.js")) as f:
                self.assertTrue(f.read().endswith("// mine\n"))

            # An address the list does not name installs under its last segment.
            with open(os.path.join(self.site, "tool"), "w") as f:
                f.write(script("Tool", "2.0"))
            await c.request({"type": "install_scripts", "id": 9, "urls": [self.origin.url("/tool")],
                             "overwrite_modified": False})
            r = (await c.until(lambda m: m["type"] == "script_op_result" and m["id"] == 9))[-1]
            self.assertEqual((r["error"], r["affected"], r["skipped_modified"], r["failed"]), (None, ["tool.js"], [], []))

            # The list server is gone.
            self.origin.stop()
            done = await c.sync()
            self.assertEqual(done["status"], "offline")
            self.assertTrue(done["error"].startswith("network: "), done)

            # The file commands and what they do to the ledgers.
            def ledger():
                with open(os.path.join(lib, ".installed.json")) as f:
                    return json.load(f).get("entries", {})

            def grants():
                try:
                    with open(os.path.join(lib, ".file-access.json")) as f:
                        return json.load(f).get("granted", [])
                except FileNotFoundError:
                    return []

            async def op(rid, msg):
                msg["id"] = rid
                await c.request(msg)
                r = (await c.until(lambda m: m["type"] == "script_op_result" and m["id"] == rid))[-1]
                return (r["error"], r["affected"], r["failed"])

            self.assertEqual(sorted(ledger()), ["alpha.js", "beta.js", "tool.js"])
            self.assertEqual(await op(10, {"type": "set_script_file_access", "file_name": "alpha.js", "enabled": True}),
                             (None, ["alpha.js"], []))
            self.assertEqual(grants(), ["alpha.js"])
            self.assertEqual(await op(11, {"type": "rename_script", "file_name": "alpha.js", "new_file_name": "gamma.js"}),
                             (None, ["gamma.js"], []))
            self.assertEqual(sorted(ledger()), ["beta.js", "gamma.js", "tool.js"])
            self.assertEqual(grants(), [])
            self.assertEqual(await op(12, {"type": "duplicate_script", "file_name": "gamma.js",
                                           "new_file_name": "delta.js"}), (None, ["delta.js"], []))
            self.assertNotIn("delta.js", ledger())
            caps = {k: False for k in ("decode", "trigger", "builder", "builder_object", "demo", "pattern")}
            caps["decode"] = True
            self.assertEqual(await op(13, {"type": "create_script", "file_name": "new.js", "name": "New", "author": "Me",
                                           "author_url": "", "description": "d", "capabilities": caps}),
                             (None, ["new.js"], []))
            self.assertEqual(await op(14, {"type": "import_script", "file_name": "own.js", "source": script("Own", "3")}),
                             (None, ["own.js"], []))
            self.assertEqual(await op(15, {"type": "delete_scripts", "file_names": ["gamma.js", "../x.js"]}),
                             (None, ["gamma.js"], ["invalid script file name: ../x.js"]))
            self.assertEqual(sorted(ledger()), ["beta.js", "tool.js"])
            self.assertEqual(sorted(n for n in os.listdir(lib) if n.endswith(".js")),
                             ["beta.js", "delta.js", "new.js", "own.js", "tool.js"])
            scripts = (await c.until(lambda m: m["type"] == "scripts" and
                                     sorted(s["file_name"] for s in m["scripts"]) ==
                                     ["beta.js", "delta.js", "new.js", "own.js", "tool.js"]))[-1]
            caps = {s["file_name"]: s["capabilities"] for s in scripts["scripts"]}
            self.assertTrue(caps["new.js"]["decode"])
            await c.ws.close()

        try:
            server.wait_stdout_line()
            run(body())
        finally:
            server.stop()
        for folder, _, files in os.walk(server.data_dir):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), os.path.join(folder, name))


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

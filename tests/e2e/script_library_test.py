"""The script library over a real server: the catalogue of a fixture
library, one script's details, which workspaces use which script, the
library folder choice, and a decoder's file functions following its grant
(refused paths ask once per run; giving or taking the grant decodes again)."""

import asyncio
import os
import shutil
import sys
import tempfile
import unittest

import server_harness
from server_harness import BACKSTOP, Server, free_port, library_folder, library_server
from session_test import Conn

WORKSPACE_OPENING = 9
SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts")


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, timeout=BACKSTOP))


def read(path):
    with open(path, "rb") as f:
        return f.read()


class PinnedLibrary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root, cls.lib = library_folder("quarvel-e2e-lib-", SCRIPTS, ("file_copy.js", "uart.js", "clock_builder.js"))
        shutil.copy(os.path.join(SCRIPTS, "uart.js"), os.path.join(cls.lib, "Zeta.JS"))
        with open(os.path.join(cls.lib, "notes.txt"), "w") as f:
            f.write("not a script")
        cls.port, cls.server = library_server(cls.lib)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_catalogue_details_and_pinned_folder(self):
        async def body():
            c = await Conn.open(self.port)
            [scripts] = [m for m in c.opening if m["type"] == "scripts"]
            if not scripts["scripts"]:
                # Connected before the watcher's first scan: its broadcast follows.
                scripts = (await c.until(lambda m: m["type"] == "scripts" and m["scripts"]))[-1]
            self.assertEqual(scripts["library_dir"], self.lib)
            self.assertTrue(scripts["library_dir_pinned"])
            names = [s["file_name"] for s in scripts["scripts"]]
            self.assertEqual(names, ["Zeta.JS", "clock_builder.js", "file_copy.js", "uart.js"])
            caps = {s["file_name"]: s["capabilities"] for s in scripts["scripts"]}
            self.assertTrue(caps["uart.js"]["decode"])
            self.assertFalse(caps["uart.js"]["builder"])
            self.assertTrue(caps["clock_builder.js"]["builder"])

            await c.request({"type": "script_details", "id": 2, "file_name": "uart.js"})
            d = await c.answer("script_details", 2)
            self.assertIsNone(d["error"])
            self.assertEqual((d["details"]["file_name"], d["details"]["path"], d["details"]["url"]),
                             ("uart.js", os.path.join(self.lib, "uart.js"), ""))
            self.assertTrue(d["details"]["capabilities"]["decode"])
            await c.request({"type": "script_details", "id": 3})
            d = await c.answer("script_details", 3)
            self.assertEqual((d["details"], d["error"]), (None, "neither a file name nor a URL"))
            await c.request({"type": "script_details", "id": 4, "file_name": "../uart.js"})
            d = await c.answer("script_details", 4)
            self.assertEqual(d["error"], "invalid script file name: ../uart.js")

            await c.request({"type": "set_scripts_dir", "id": 5, "path": self.root})
            r = await c.answer("script_op_result", 5)
            self.assertEqual((r["error"], r["affected"]),
                             ("QUARVEL_SCRIPTS_DIR pins the library folder for this run", []))
            await c.ws.close()

        run(body())

    def test_decoder_file_functions_follow_the_grant(self):
        async def body():
            work = tempfile.mkdtemp(prefix="quarvel-e2e-files-")
            src, dst, own = (os.path.join(work, n) for n in ("in.txt", "out.txt", "own.txt"))
            with open(src, "w") as f:
                f.write("granted text")
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "egret"})
            for _ in range(WORKSPACE_OPENING):
                await c.recv()
            await c.request({"type": "start_capture", "samples": 20000, "sample_rate": 1000000})
            await c.until(lambda m: m["type"] == "state" and m["state"] == "done")
            await c.request({"type": "add_decoder", "id": 1, "file_name": "file_copy.js",
                             "values": [{"id": "src", "value": src}, {"id": "dst", "value": dst},
                                        {"id": "direct", "value": own}]})
            decode_done = lambda m: m["type"] == "decode_progress" and m["done"]
            seen = await c.until(decode_done)
            seen += await c.drain(0.5)
            result = next(m for m in seen if m["type"] == "add_decoder_result")
            self.assertIsNone(result["error"])
            # The form's items need no grant; the script's own path does, and
            # the run asks for it once although it tried twice.
            self.assertEqual(read(dst), b"GRANTED TEXT")
            self.assertFalse(os.path.exists(own))
            asks = [m for m in seen if m["type"] == "script_file_access_request"]
            self.assertEqual(asks, [{"type": "script_file_access_request", "file_name": "file_copy.js", "path": own}])

            await c.request({"type": "script_usage", "id": 2})
            usage = await c.answer("script_usage", 2)
            self.assertEqual(usage["usage"], [{"file_name": "file_copy.js", "instances": 1, "workspaces": 1}])

            # Granting decodes again, now with the script's own path.
            os.remove(dst)
            await c.request({"type": "set_script_file_access", "id": 3, "file_name": "file_copy.js", "enabled": True})
            seen = await c.until(decode_done)
            r = next(m for m in seen if m["type"] == "script_op_result")
            self.assertEqual((r["id"], r["error"], r["affected"]), (3, None, ["file_copy.js"]))
            seen += await c.drain(0.5)
            self.assertEqual(read(own), b"ok\nok\n")
            self.assertEqual(read(dst), b"GRANTED TEXT")
            self.assertFalse([m for m in seen if m["type"] == "script_file_access_request"])
            granted = [m for m in seen if m["type"] == "scripts"]
            if granted:
                [entry] = [s for s in granted[-1]["scripts"] if s["file_name"] == "file_copy.js"]
                self.assertTrue(entry["file_access"])

            # Taking it back decodes again without it: refused, asked once more.
            await c.request({"type": "set_script_file_access", "id": 4, "file_name": "file_copy.js", "enabled": False})
            seen = await c.until(decode_done)
            seen += await c.drain(0.5)
            self.assertEqual(read(own), b"ok\nok\n")
            asks = [m for m in seen if m["type"] == "script_file_access_request"]
            self.assertEqual(len(asks), 1, asks)
            await c.ws.close()
            shutil.rmtree(work, ignore_errors=True)

        run(body())


class ChosenLibrary(unittest.TestCase):
    def test_set_scripts_dir_stores_checks_and_clears(self):
        async def body():
            port = free_port()
            server = Server(["--listen", f"127.0.0.1:{port}"], env={"QUARVEL_SCRIPTS_DIR": ""})
            try:
                server.wait_stdout_line()
                c = await Conn.open(port)
                [scripts] = [m for m in c.opening if m["type"] == "scripts"]
                self.assertFalse(scripts["library_dir_pinned"])
                default = os.path.join(server.data_dir, "scripts-library-v3")
                chosen = os.path.join(server.data_dir, "chosen lib")
                await c.request({"type": "set_scripts_dir", "id": 1, "path": "relative/lib"})
                r = await c.answer("script_op_result", 1)
                self.assertEqual((r["error"], r["affected"]), ("the library folder must be an absolute path.", []))
                await c.request({"type": "set_scripts_dir", "id": 2, "path": f"  {chosen} "})
                r = await c.answer("script_op_result", 2)
                self.assertEqual((r["error"], r["affected"]), (None, [chosen]))
                self.assertTrue(os.path.isdir(chosen))
                self.assertEqual(os.listdir(chosen), [])
                self.assertIn(chosen, read(os.path.join(server.data_dir, "scripts-dir")).decode())
                await c.request({"type": "set_scripts_dir", "id": 3, "path": "   "})
                r = await c.answer("script_op_result", 3)
                self.assertEqual((r["error"], r["affected"]), (None, [default]))
                await c.ws.close()
            finally:
                server.stop()

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

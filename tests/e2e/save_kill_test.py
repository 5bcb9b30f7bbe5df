"""A server killed in the middle of a save never damages the file it saves
over: after each of twenty kills at different moments the target is the
previous file, byte for byte, or a complete new one; it lists with bsdtar and
loads back."""

import asyncio
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import server_harness
from server_harness import BACKSTOP, Server, free_port
from session_test import WORKSPACE_OPENING, Conn, run
from workspace_file_test import io_done

SAMPLES = 20000000
KILLS = 20


def listing(path):
    out = subprocess.run(["bsdtar", "-tf", path], capture_output=True, timeout=BACKSTOP)
    assert out.returncode == 0, out.stderr
    return out.stdout.decode().split()


def read(path):
    with open(path, "rb") as f:
        return f.read()


class KilledSaves(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quarvel-kill-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.target = os.path.join(self.dir, "target.quarv")

    def start(self):
        port = free_port()
        server = Server(["--listen", f"127.0.0.1:{port}"])
        server.wait_stdout_line()
        return server, port

    async def captured(self, port):
        c = await Conn.open(port)
        await c.request({"type": "open_workspace", "device": "ospreyl"})
        [await c.json() for _ in WORKSPACE_OPENING]
        await c.request({"type": "start_capture", "samples": SAMPLES})
        states = await c.until(lambda m: m["type"] == "state" and m["state"] in ("done", "error"))
        self.assertEqual(states[-1]["state"], "done")
        return c

    async def loaded(self, port, path):
        c = await Conn.open(port)
        await c.request({"type": "load_workspace", "path": path})
        got = await c.until(io_done("load"))
        self.assertIsNone(got[-1]["error"], got[-1])
        return c

    def loads(self, path):
        server, port = self.start()
        try:
            async def body():
                await (await self.loaded(port, path)).close()
            run(body())
        finally:
            server.stop()

    def test_kills_during_saves_keep_the_previous_file(self):
        # The first file, and how long a whole save takes. Every later save
        # saves a load of the same capture: a capture takes seconds.
        source = os.path.join(self.dir, "source.quarv")
        server, port = self.start()
        try:
            async def first():
                c = await self.captured(port)
                await c.request({"type": "save_workspace", "path": source})
                self.assertIsNone((await c.until(io_done("save")))[-1]["error"])
                began = time.monotonic()
                await c.request({"type": "save_workspace", "path": self.target})
                got = await c.until(io_done("save"))
                self.assertIsNone(got[-1]["error"], got[-1])
                await c.close()
                return time.monotonic() - began
            took = run(first())
        finally:
            server.stop()
        names = listing(self.target)
        self.assertIn("capture.json", names)

        previous = read(self.target)
        replaced = 0
        for i in range(KILLS):
            server, port = self.start()
            try:
                async def save_and_kill():
                    c = await self.loaded(port, source)
                    await c.request({"type": "save_workspace", "path": self.target})
                    # From right after the request to a little past a whole save.
                    await asyncio.sleep(took * 1.2 * i / (KILLS - 1))
                    server.proc.send_signal(signal.SIGKILL)
                run(save_and_kill())
            finally:
                server.stop()
            self.assertEqual(server.proc.returncode, -signal.SIGKILL)
            now = read(self.target)
            if now != previous:  # the rename came first: a whole new file
                replaced += 1
                self.assertEqual(sorted(listing(self.target)), sorted(names), i)
                previous = now
            else:
                self.assertEqual(sorted(listing(self.target)), sorted(names), i)
        self.assertLess(replaced, KILLS)
        self.loads(self.target)


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

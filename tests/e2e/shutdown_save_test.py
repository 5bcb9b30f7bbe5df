"""A save under way when the server is asked to stop: its io_done reaches the
client before the connection's close, and the file is complete."""

import asyncio
import os
import shutil
import signal
import sys
import tempfile
import unittest

import websockets

import server_harness
from server_harness import Server, free_port
from session_test import QUIET, WORKSPACE_OPENING, Conn, capture_moves, io_moves, run

SAMPLES = 8000000


class SaveDuringShutdown(unittest.TestCase):
    def test_the_io_done_comes_before_the_close(self):
        folder = tempfile.mkdtemp(prefix="quarvel-drain-")
        self.addCleanup(shutil.rmtree, folder, True)
        target = os.path.join(folder, "w.quarv")
        port = free_port()
        server = Server(["--listen", f"127.0.0.1:{port}"])
        try:
            server.wait_stdout_line()

            async def body():
                c = await Conn.open(port)
                await c.request({"type": "open_workspace", "device": "ospreyl"})
                [await c.json() for _ in WORKSPACE_OPENING]
                await c.request({"type": "start_capture", "samples": SAMPLES})
                await c.until(lambda m: m["type"] == "state" and m["state"] in ("done", "error"), capture_moves())
                await c.request({"type": "save_workspace", "path": target})
                # The save runs: now the server is asked to stop.
                await c.until(lambda m: m["type"] == "io_progress" and m["op"] == "save", io_moves())
                server.proc.send_signal(signal.SIGTERM)
                got = []
                try:
                    while True:
                        got.append(await asyncio.wait_for(c.json(), timeout=QUIET))
                except websockets.ConnectionClosed as closed:
                    code = closed.rcvd.code if closed.rcvd else None
                return got, code

            got, code = run(body())
            self.assertEqual(code, 1001)
            done = [m for m in got if m["type"] == "io_done"]
            self.assertEqual(len(done), 1, [m["type"] for m in got])
            self.assertEqual((done[0]["op"], done[0]["path"], done[0]["error"]), ("save", target, None))
            self.assertTrue(os.path.exists(target))
            self.assertEqual(server.wait_exit(), 0)
        finally:
            server.stop()


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

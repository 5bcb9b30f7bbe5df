"""Autosave and recovery: with autosave on, a dirty workspace is written to
ws-<id>.quarv and a clean one is not; a server killed with SIGKILL offers the
autosave at its next start, and loading it gives back the capture."""

import asyncio
import os
import sys
import tempfile
import time
import unittest

import server_harness
from server_harness import BACKSTOP, QUIET, Server, free_port
from session_test import WORKSPACE_OPENING, Conn, parse_transitions, run

DONE = lambda m: m["type"] == "state" and m["state"] in ("done", "error")


class Autosave(unittest.TestCase):
    def test_autosave_survives_a_kill(self):
        data = tempfile.mkdtemp(prefix="quarvel-e2e-autosave-")
        server_harness._made_dirs.append(data)
        folder = os.path.join(data, "autosave")
        port = free_port()
        samples = 100000
        server = Server(["--listen", f"127.0.0.1:{port}"], data_dir=data)
        server.wait_stdout_line()
        try:
            async def first():
                a = await Conn.open(port)
                await a.request({"type": "set_autosave", "enabled": True, "interval_s": 1, "max_mb": 64})
                state = await a.json()
                self.assertEqual((state["type"], state["enabled"], state["interval_s"]), ("autosave_state", True, 30))
                await a.request({"type": "open_workspace", "device": "heron"})
                hello = [await a.json() for _ in WORKSPACE_OPENING][0]
                await a.request({"type": "start_capture", "samples": samples})
                self.assertEqual((await a.until(DONE))[-1]["state"], "done")
                clean = await Conn.open(port)
                await clean.request({"type": "open_workspace", "device": "egret"})
                clean_hello = [await clean.json() for _ in WORKSPACE_OPENING][0]
                await a.request({"type": "transitions", "id": 1, "channel": 0, "from": 0, "to": samples})
                original = parse_transitions(await a.binary())[1]
                # The first pass is due 30 s after start, at the next 5 s tick.
                path = os.path.join(folder, f"ws-{hello['workspace_id']}.quarv")
                deadline = time.monotonic() + 30 + QUIET
                while not any(f"autosaved to {path}" in l for l in server.stderr()) and time.monotonic() < deadline:
                    await asyncio.sleep(0.5)
                return hello["workspace_id"], clean_hello["workspace_id"], original

            ws_id, clean_id, original = run_long(first())
            path = os.path.join(folder, f"ws-{ws_id}.quarv")
            self.assertTrue(any(f"autosaved to {path}" in l for l in server.stderr()), server.stderr()[-5:])
            self.assertTrue(os.path.exists(path))
            self.assertFalse(os.path.exists(os.path.join(folder, f"ws-{clean_id}.quarv")))
            self.assertFalse([n for n in os.listdir(folder) if n.endswith(".tmp")])
        finally:
            server.stop()  # SIGKILL

        # What an autosave killed mid-write leaves is gone at the next start.
        leftover = os.path.join(folder, "ws-99.quarv.0123456789abcdef.tmp")
        with open(leftover, "wb") as f:
            f.write(b"half written")
        server = Server(["--listen", f"127.0.0.1:{port}"], data_dir=data)
        server.wait_stdout_line()
        self.assertFalse(os.path.exists(leftover))
        try:
            async def second():
                b = await Conn.open(port)
                state = b.opening[3]
                self.assertEqual(state["type"], "autosave_state")
                self.assertFalse(state["enabled"])
                self.assertEqual([r["path"] for r in state["recovered"]], [path])
                self.assertEqual(state["recovered"][0]["device_name"], "Heron (demo)")
                await b.request({"type": "load_workspace", "path": path})
                # Broadcasts (device lists, progress) may come before the hello.
                loaded_id = (await b.until(lambda m: m["type"] == "hello"))[-1]["workspace_id"]
                loaded = await b.until(lambda m: m["type"] == "io_done" and m["op"] == "load")
                self.assertIsNone(loaded[-1]["error"], loaded[-1])
                await b.request({"type": "transitions", "id": 2, "channel": 0, "from": 0, "to": samples})
                self.assertEqual(parse_transitions(await b.binary())[1], original)
                # Still the only copy on disk of an unsaved workspace: kept,
                # but no longer offered.
                self.assertTrue(os.path.exists(path))
                c = await Conn.open(port)
                self.assertEqual(c.opening[3]["recovered"], [])
                await c.close()
                await b.request({"type": "close_workspace", "workspace_id": loaded_id})
                await b.request({"type": "workspace_list", "id": 4})
                await b.until(lambda m: m["type"] == "workspaces" and m["id"] == 4)
                self.assertFalse(os.path.exists(path))
                await b.close()

            run(second())
        finally:
            server.stop()
        self.assertTrue(any("autosave: 1 workspace(s) recoverable" in l for l in server.stderr()))


def run_long(coro):
    import asyncio
    return asyncio.run(asyncio.wait_for(coro, timeout=BACKSTOP))


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

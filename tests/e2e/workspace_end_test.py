"""How a workspace's work ends: a workspace closed by one client is gone for
every other client on it, and a terminated server stops its captures, joins
their work and exits 0."""

import os
import signal
import sys
import unittest

import websockets

import server_harness
from server_harness import Server, free_port
from session_test import WORKSPACE_OPENING, Conn, run

SAMPLING = lambda m: m["type"] == "state" and m["state"] == "sampling"


class ClosedWorkspace(unittest.TestCase):
    def test_a_client_left_on_a_closed_workspace_gets_no_workspace(self):
        port = free_port()
        server = Server(["--listen", f"127.0.0.1:{port}"])
        server.wait_stdout_line()

        async def body():
            a = await Conn.open(port)
            await a.request({"type": "open_workspace", "device": "heron"})
            opening = [await a.json() for _ in WORKSPACE_OPENING]
            wid = next(m["workspace_id"] for m in opening if "workspace_id" in m)
            b = await Conn.open(port)
            await b.request({"type": "open_workspace", "attach": wid})
            [await b.json() for _ in WORKSPACE_OPENING]

            await a.request({"type": "start_capture", "samples": 400000000})
            await b.until(SAMPLING)
            await a.request({"type": "close_workspace", "workspace_id": wid})
            seen = await b.until(lambda m: m["type"] == "workspace_closed")
            self.assertEqual(seen[-1]["workspace_id"], wid)
            # Its capture ends with the close.
            ended = await b.until(lambda m: m["type"] == "state" and m["state"] in ("done", "error"))
            self.assertEqual(ended[-1]["state"], "done")
            self.assertLess(ended[-1]["last_sample"], 400000000)

            await b.request({"type": "tile", "id": 7, "first": 0, "spp": 1, "width": 4, "channels": [0]})
            m = await b.until(lambda m: m.get("id") == 7)
            self.assertEqual((m[-1]["type"], m[-1]["code"]), ("error", "no_workspace"))
            await b.request({"type": "start_capture"})
            m = await b.until(lambda m: m.get("code") == "no_workspace")
            self.assertFalse([x for x in m if x["type"] == "state"], m)
            await b.request({"type": "workspace_list", "id": 9})
            listed = await b.until(lambda m: m["type"] == "workspaces" and m["id"] == 9)
            self.assertNotIn(wid, [e["workspace_id"] for e in listed[-1]["workspaces"]])
            await a.close()
            await b.close()

        try:
            run(body())
        finally:
            server.stop()


class Terminate(unittest.TestCase):
    def test_sigterm_during_a_demo_capture_joins_the_work_and_exits_0(self):
        self.stop_during_a_capture(signal.SIGTERM, "SIGTERM")

    def test_sighup_stops_the_server_as_sigterm_does(self):
        self.stop_during_a_capture(signal.SIGHUP, "SIGHUP")

    def stop_during_a_capture(self, sig, name):
        port = free_port()
        server = Server(["--listen", f"127.0.0.1:{port}"])
        server.wait_stdout_line()

        async def body():
            c = await Conn.open(port)
            await c.request({"type": "open_workspace", "device": "egret"})
            [await c.json() for _ in WORKSPACE_OPENING]
            await c.request({"type": "start_capture", "samples": 400000000})
            await c.until(SAMPLING)
            server.proc.send_signal(sig)
            # The connection ends with the server (its last messages may or
            # may not get out first).
            try:
                while True:
                    await c.recv()
            except websockets.exceptions.ConnectionClosed:
                pass

        try:
            run(body())
            self.assertEqual(server.wait_exit(), 0)
        finally:
            server.stop()
        lines = server.stderr()
        self.assertIn(f"{name} received: stopping", lines)
        self.assertIn("stopped: the work of every workspace has ended and been joined", lines)
        self.assertLess(lines.index(f"{name} received: stopping"),
                        lines.index("stopped: the work of every workspace has ended and been joined"))
        # The capture was stopped and followed to its end before the work was joined.
        done = [i for i, line in enumerate(lines) if "capture done [egret]" in line]
        self.assertTrue(done, lines)
        self.assertLess(done[0], lines.index("stopped: the work of every workspace has ended and been joined"))


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

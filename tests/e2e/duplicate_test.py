"""Duplicating a workspace over the protocol: only the requester gets the
answer, the copy is listed without clients, and a client attached to it
sees the same capture, markers and measures, unsaved; the two then change
apart."""

import os
import sys
import unittest

import server_harness
from server_harness import Server, free_port
from annotations_test import captured_workspace, channel_entries, quiet, settle
from session_test import WORKSPACE_OPENING, Conn, run


def computed(m):
    return m["type"] == "annotations" and m["measures"] and not any(x["computing"] for x in m["measures"])


class Duplicate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"])
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_duplicate_copies_the_workspace(self):
        async def body():
            a = await captured_workspace(self.port)
            await a.request({"type": "workspace_list", "id": 1})
            before = {e["workspace_id"]
                      for e in (await a.until(lambda m: m["type"] == "workspaces" and m["id"] == 1))[-1]["workspaces"]}
            for rid, sample in ((1, 200), (2, 12000)):
                await a.request({"type": "add_marker", "id": rid, "sample": sample})
                await a.until(lambda m: m["type"] == "annotations" and sample in [x["sample"] for x in m["markers"]])
            await a.request({"type": "add_measure", "id": 3, "kind": "between", "channel": 1, "marker_a": 1,
                             "marker_b": 2, "kinds": ["edges", "time_high"]})
            source = (await a.until(computed))[-1]
            await settle(a)

            # A second client of the source sees nothing of the duplication.
            other = await Conn.open(self.port)
            [wid] = before
            await other.request({"type": "open_workspace", "attach": wid})
            hello = [await other.json() for _ in WORKSPACE_OPENING][0]
            await settle(other)

            await a.request({"type": "duplicate_workspace", "id": 77})
            answer = await a.json()
            self.assertEqual((answer["type"], answer["id"]), ("workspace_duplicated", 77))
            copy_id = answer["workspace_id"]
            self.assertNotIn(copy_id, before)
            self.assertNotEqual(copy_id, hello["workspace_id"])
            self.assertTrue(await quiet(other))

            await a.request({"type": "workspace_list", "id": 2})
            listed = {e["workspace_id"]: e for e in (await a.json())["workspaces"]}
            self.assertEqual(listed[copy_id]["clients"], 0)
            self.assertEqual(listed[hello["workspace_id"]]["clients"], 2)

            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "attach": copy_id})
            opening = {m["type"]: m for m in [await c.json() for _ in WORKSPACE_OPENING]}
            self.assertEqual(opening["hello"]["workspace_id"], copy_id)
            for key in ("device_name", "channels", "state", "last_sample"):
                self.assertEqual(opening["hello"][key], hello[key], key)
            self.assertEqual(opening["file_state"]["path"], None)
            self.assertTrue(opening["file_state"]["dirty"])
            copied = opening["annotations"]
            if not computed(copied):
                copied = (await c.until(computed))[-1]
            self.assertEqual(copied["markers"], source["markers"])
            self.assertEqual(copied["measures"], source["measures"])
            for ch in range(3):
                self.assertEqual(await channel_entries(c, 10 + ch, ch, 20000),
                                 await channel_entries(a, 20 + ch, ch, 20000), ch)

            # Changes to the copy stay in the copy.
            await settle(a)
            await settle(c)
            await c.request({"type": "add_marker", "id": 4, "sample": 5})
            self.assertEqual((await c.json())["marker_id"], 3)
            await c.request({"type": "remove_measure", "measure_id": 1})
            await c.until(lambda m: m["type"] == "annotations" and not m["measures"])
            self.assertTrue(await quiet(a))
            await a.request({"type": "add_marker", "id": 5, "sample": 9})
            self.assertEqual((await a.json())["marker_id"], 3)
            mine = (await a.until(lambda m: m["type"] == "annotations" and 3 in [x["id"] for x in m["markers"]]))[-1]
            self.assertEqual(len(mine["measures"]), 1)
            for conn in (a, other, c):
                await conn.close()

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

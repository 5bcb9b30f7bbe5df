"""Markers and measures kept in a workspace file: a load gives them back
under their ids and positions, with their kinds, and computes the measures
again to the same results; new ids continue above the restored ones."""

import os
import sys
import tempfile
import unittest

import server_harness
from server_harness import Server, free_port
from annotations_test import captured_workspace, settle
from session_test import WORKSPACE_OPENING, Conn, run
from workspace_file_test import io_done


def computed(m):
    return m["type"] == "annotations" and m["measures"] and not any(x["computing"] for x in m["measures"])


def without_results(measures):
    return [{k: v for k, v in m.items() if k not in ("results", "computing")} for m in measures]


class AnnotationsInFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"])
        cls.server.wait_stdout_line()
        cls.dir = tempfile.mkdtemp(prefix="quarvel-annotations-")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_markers_and_measures_survive_save_and_load(self):
        path = os.path.join(self.dir, "annotated.quarv")

        async def body():
            a = await captured_workspace(self.port)
            def ids(m):
                return [x["id"] for x in m["markers"] if not x["trigger"]]

            for rid, sample in ((1, 100), (2, 7000), (3, 15000)):
                await a.request({"type": "add_marker", "id": rid, "sample": sample})
                await a.until(lambda m: m["type"] == "annotations" and sample in [x["sample"] for x in m["markers"]])
            await a.request({"type": "remove_marker", "marker_id": 2})  # a gap in the ids
            await a.until(lambda m: m["type"] == "annotations" and ids(m) == [1, 3])
            await a.request({"type": "add_measure", "id": 4, "kind": "between", "channel": 0, "marker_a": 1,
                             "marker_b": 3, "kinds": ["edges", "rising_edges", "time_total", "freq_avg"]})
            await a.until(computed)
            await a.request({"type": "add_measure", "id": 5, "kind": "pulse", "channel": 2, "marker_a": 3,
                             "marker_b": 1, "kinds": ["high_longest", "low_shortest", "duty_avg"],
                             "time_precision": 2, "freq_precision": 7})
            await settle(a)
            # The current annotations, once every measure is computed.
            await a.request({"type": "move_marker", "marker_id": 1, "sample": 100})
            before = [m for m in await a.until(lambda m: computed(m) and len(m["measures"]) == 2)][-1]
            self.assertEqual([(m["id"], m["sample"]) for m in before["markers"] if not m["trigger"]],
                             [(1, 100), (3, 15000)])
            self.assertTrue(all(r["value"] is not None for r in before["measures"][0]["results"]))

            await a.request({"type": "save_workspace", "path": path})
            self.assertIsNone((await a.until(io_done("save")))[-1]["error"])
            await a.close()

            b = await Conn.open(self.port)
            await b.request({"type": "load_workspace", "path": path})
            [await b.json() for _ in WORKSPACE_OPENING]
            got = await b.until(io_done("load"))
            self.assertIsNone(got[-1]["error"], got[-1])
            latest = [m for m in got if m["type"] == "annotations"][-1]
            if not computed(latest):
                latest = (await b.until(computed))[-1]
            self.assertEqual(latest["markers"], before["markers"])
            self.assertEqual(without_results(latest["measures"]), without_results(before["measures"]))
            self.assertEqual([m["results"] for m in latest["measures"]], [m["results"] for m in before["measures"]])
            self.assertEqual(latest["measures"][1]["kinds"], ["high_longest", "low_shortest", "duty_avg"])
            self.assertEqual((latest["measures"][1]["time_precision"], latest["measures"][1]["freq_precision"]),
                             (2, 7))

            await b.request({"type": "add_marker", "id": 6, "sample": 50})
            self.assertEqual(await b.json(), {"type": "marker_added", "id": 6, "marker_id": 4})
            await b.request({"type": "add_measure", "id": 7, "kind": "k", "channel": 1, "marker_a": 1,
                             "marker_b": 4})
            self.assertEqual((await b.until(lambda m: m["type"] == "measure_added"))[-1]["measure_id"], 3)
            await b.close()

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

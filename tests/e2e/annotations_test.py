"""Markers, measurements and the overlay editor over the protocol: ids,
clamps and broadcasts, measures computed over a demo capture, the overlay
drawn, undone, redone and applied as a new capture."""

import asyncio
import json
import os
import sys
import unittest

import server_harness
from server_harness import Server, free_port
from session_test import WORKSPACE_OPENING, Conn, parse_transitions, run

DRAW_REFUSED = "an acquisition is running: stop it before drawing."


def of_type(msgs, t):
    return [m for m in msgs if m["type"] == t]


async def quiet(conn, seconds=0.3):
    """True when nothing arrives for a while."""
    try:
        await asyncio.wait_for(conn.ws.recv(), timeout=seconds)
        return False
    except asyncio.TimeoutError:
        return True


async def drain(conn, seconds=0.5):
    """The text messages that arrive until nothing comes for a while."""
    got = []
    while True:
        try:
            frame = await asyncio.wait_for(conn.ws.recv(), timeout=seconds)
        except asyncio.TimeoutError:
            return got
        if isinstance(frame, str):
            got.append(json.loads(frame))


async def settle(conn):
    """Lets the events of the last step (log lines, measures) go by."""
    while not await quiet(conn, 0.3):
        pass


def marker_samples(m):
    """Sample of each non-trigger marker by id."""
    return {x["id"]: x["sample"] for x in m["markers"] if not x["trigger"]}


async def annotations_where(conn, check):
    """The annotations broadcast that shows what the last request did: an
    earlier one (a measure computed before) may still be on its way."""
    return (await conn.until(lambda m: m["type"] == "annotations" and check(m)))[-1]


async def captured_workspace(port, samples=20000):
    c = await Conn.open(port)
    await c.request({"type": "open_workspace", "device": "egret"})
    [await c.json() for _ in WORKSPACE_OPENING]
    await c.request({"type": "start_capture", "samples": samples})
    await c.until(lambda m: m["type"] == "state" and m["state"] in ("done", "error"))
    await settle(c)
    return c


async def channel_entries(conn, rid, channel, to):
    await conn.request({"type": "transitions", "id": rid, "channel": channel, "from": 0, "to": to})
    _, entries = parse_transitions(await conn.binary())
    return entries


class Annotations(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"])
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_markers_and_measures(self):
        async def body():
            c = await captured_workspace(self.port)
            await c.request({"type": "add_marker", "id": 5, "sample": -5})
            self.assertEqual(await c.json(), {"type": "marker_added", "id": 5, "marker_id": 1})
            got = await annotations_where(c, lambda m: 1 in marker_samples(m))
            self.assertEqual(got["markers"], [{"id": 1, "label": "M1", "sample": 0, "trigger": False}])
            await c.request({"type": "add_marker", "id": 6, "sample": 20000})
            self.assertEqual((await c.json())["marker_id"], 2)
            got = await annotations_where(c, lambda m: 2 in marker_samples(m))
            self.assertEqual(got["markers"][1]["label"], "M2")

            await c.request({"type": "add_measure", "id": 7, "kind": "between", "channel": 0, "marker_a": 2,
                             "marker_b": 1, "kinds": ["edges", "bogus", "rising_edges", "time_total"]})
            self.assertEqual(await c.json(), {"type": "measure_added", "id": 7, "measure_id": 1})
            done = lambda m: m["type"] == "annotations" and m["measures"] and not m["measures"][0]["computing"]
            measure = (await c.until(done))[-1]["measures"][0]
            self.assertEqual(measure["kinds"], ["edges", "rising_edges", "time_total"])
            self.assertEqual((measure["time_precision"], measure["freq_precision"]), (4, 4))
            entries = await channel_entries(c, 30, 0, 20000)
            edges = entries[1:]  # the stored initial level is no edge; a change at 0 is
            rising = [e for e in edges if e[1]]
            values = {r["kind"]: r["value"] for r in measure["results"]}
            self.assertEqual(values["edges"], len(edges))
            self.assertEqual(values["rising_edges"], len(rising))
            self.assertGreater(values["time_total"], 0)

            # A measure followed at once by a marker move ends with the moved window.
            await c.request({"type": "move_marker", "marker_id": 2, "sample": 5000})
            measure = (await c.until(lambda m: done(m) and marker_samples(m)[2] == 5000))[-1]["measures"][0]
            in_window = [e for e in edges if e[0] <= 5000]
            self.assertEqual({r["kind"]: r["value"] for r in measure["results"]}["edges"], len(in_window))

            # The trigger marker's id moves nothing, and still broadcasts: its
            # message is told from earlier ones only once those have passed.
            await settle(c)
            await c.request({"type": "move_marker", "marker_id": 4294967295, "sample": 3})
            self.assertEqual(len((await c.until(lambda m: m["type"] == "annotations"))[-1]["markers"]), 2)
            await c.request({"type": "move_measure", "measure_id": 1, "sample_a": -10, "sample_b": 40,
                             "generator": True})
            got = await annotations_where(c, lambda m: marker_samples(m) != {1: 0, 2: 5000})
            self.assertEqual([m["sample"] for m in got["markers"]], [50, 0])
            self.assertEqual((got["measures"][0]["channel"], got["measures"][0]["generator"]), (0, False))

            await c.request({"type": "clear_measures"})
            await c.until(lambda m: m["type"] == "annotations" and not m["measures"])
            await c.request({"type": "add_measure", "id": 8, "kind": "k", "channel": 0, "marker_a": 1, "marker_b": 2})
            self.assertEqual((await c.json())["measure_id"], 2)
            await c.request({"type": "clear_annotations"})
            got = (await c.until(lambda m: m["type"] == "annotations" and not m["markers"]))[-1]
            self.assertEqual(got["measures"], [])
            await c.request({"type": "add_marker", "id": 9, "sample": 1})
            self.assertEqual((await c.json())["marker_id"], 1)
            await c.close()

        run(body())

    def test_only_results_of_the_current_markers_are_broadcast(self):
        async def body():
            # A long capture, then a measure followed at once by a burst of
            # marker moves: every result that goes out belongs to the markers
            # it goes out with, and the last one to the last move.
            samples = 100_000_000
            c = await captured_workspace(self.port, samples)
            edges = (await channel_entries(c, 50, 0, samples))[1:]
            self.assertGreater(len(edges), 1000)
            for count, (rid, sample) in enumerate(((51, 0), (52, samples)), 1):
                await c.request({"type": "add_marker", "id": rid, "sample": sample})
                await annotations_where(c, lambda m: len(marker_samples(m)) == count)
            moves = [samples - 1 - k * (samples // 16) for k in range(12)]
            burst = [{"type": "add_measure", "id": 53, "kind": "between", "channel": 0, "marker_a": 1,
                      "marker_b": 2, "kinds": ["edges"]}]
            burst += [{"type": "move_marker", "marker_id": 2, "sample": s} for s in moves]
            for msg in burst:
                await c.request(msg)

            def window(m):
                at = {x["id"]: x["sample"] for x in m["markers"]}
                return sorted((at[1], at[2]))

            def latest(m):
                return (m["type"] == "annotations" and m["measures"] and not m["measures"][0]["computing"]
                        and window(m)[1] == moves[-1])

            got = await c.until(latest)
            got += await drain(c)
            results = [m for m in of_type(got, "annotations") if m["measures"] and not m["measures"][0]["computing"]]
            for m in results:
                lo, hi = window(m)
                self.assertEqual(m["measures"][0]["results"], [
                    {"kind": "edges", "value": sum(1 for at, _ in edges if lo <= at <= hi)}], (lo, hi))
            self.assertEqual(window(results[-1])[1], moves[-1])
            await c.close()

        run(body())

    def test_overlay_draw_undo_redo_apply(self):
        async def body():
            c = await captured_workspace(self.port)
            # Drawing over a running capture is refused.
            await c.request({"type": "start_capture", "samples": 2_000_000_000})
            await c.until(lambda m: m["type"] == "state" and m["state"] == "sampling")
            await c.request({"type": "start_overlay"})
            got = await c.until(lambda m: m["type"] == "busy")
            self.assertEqual(got[-1], {"type": "busy", "id": None, "reason": DRAW_REFUSED})
            await c.request({"type": "stop_capture"})
            stopped = (await c.until(lambda m: m["type"] == "state" and m["state"] in ("done", "error")))[-1]
            await settle(c)

            await c.request({"type": "start_overlay"})
            m = (await c.until(lambda m: m["type"] == "overlay" and m["active"]))[-1]
            self.assertEqual((m["active"], m["can_undo"], m["channels"]), (True, False, []))
            await c.request({"type": "overlay_draw", "channel": 0, "start_sample": 100, "end_sample": 200,
                             "level": "High"})
            self.assertTrue(await quiet(c))  # any other level text is ignored
            await c.request({"type": "overlay_draw", "channel": 0, "start_sample": 200, "end_sample": 100,
                             "level": "high"})
            m = await c.json()
            self.assertEqual(m["channels"], [{"channel": 0, "generator": False, "edges": [
                {"sample": 100, "level": "high"}, {"sample": 200, "level": "clear"}]}])
            await c.request({"type": "overlay_undo"})
            m = await c.json()
            self.assertEqual((m["can_undo"], m["can_redo"], m["channels"]), (False, True, []))
            await c.request({"type": "overlay_undo"})
            self.assertTrue(await quiet(c))  # nothing to undo: no message
            await c.request({"type": "overlay_redo"})
            self.assertEqual(len((await c.json())["channels"]), 1)
            await c.request({"type": "overlay_move_edge", "channel": 0, "index": 0, "sample": 50})
            m = await c.json()
            self.assertEqual(m["channels"][0]["edges"][0], {"sample": 50, "level": "high"})

            await c.request({"type": "apply_overlay"})
            await c.request({"type": "apply_overlay"})
            got = await c.until(lambda m: m["type"] == "overlay" and not m["active"])
            done = of_type(got, "io_done")
            self.assertEqual(done[0], {"type": "io_done", "op": "overlay", "path": "", "error": None})
            self.assertTrue(of_type(got, "io_progress"))
            self.assertEqual(of_type(got, "capture_config")[0]["edited_channels"], [0])
            state = of_type(got, "state")[-1]
            self.assertEqual((state["state"], state["data_gen"]), ("done", stopped["data_gen"] + 1))
            # The second apply was refused, or found nothing left to apply.
            await settle(c)
            entries = await channel_entries(c, 40, 0, 400)
            level_at = lambda s: [lv for at, lv in entries if at <= s][-1]
            self.assertTrue(all(level_at(s) for s in range(50, 200)))
            await c.close()

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

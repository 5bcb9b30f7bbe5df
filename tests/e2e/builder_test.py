"""Script forms and signal builders over a real server: a fixture form's
pages, hidden field and engineering input; a builder fixture that fills a
generator row, shown by the generation message and the row's transitions;
each source of fill_generation_channel; and a builder that never ends,
stopped by its removal while the server serves on."""

import asyncio
import json
import os
import sys
import tempfile
import time
import unittest

import server_harness
from server_harness import BACKSTOP, QUIET, Server, free_port
from session_test import OPENING, Conn, parse_transitions

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts")
SAMPLES = 1000
RATE = 1000000


def run(coro):
    return asyncio.run(asyncio.wait_for(coro, timeout=BACKSTOP))


def of_type(kind, **fields):
    return lambda m: m["type"] == kind and all(m.get(k) == v for k, v in fields.items())


async def until(conn, pred, limit=QUIET):
    """The first text message that satisfies pred; others are skipped. A
    form stopped by its deadline takes longer than one step."""
    deadline = time.monotonic() + limit
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError("no such message in time")
        frame = await asyncio.wait_for(conn.ws.recv(), timeout=left)
        if isinstance(frame, bytes):
            continue
        msg = json.loads(frame)
        if pred(msg):
            return msg


async def answer(conn, request, kind):
    """Sends the request and waits for its answer, skipping broadcasts."""
    await conn.request(request)
    return await until(conn, of_type(kind, id=request["id"]))


async def generation_when(conn, pred):
    return await until(conn, lambda m: m["type"] == "generation" and pred(m))


async def row(conn, rid, channel):
    await conn.request({"type": "transitions", "id": rid, "channel": channel, "from": 0, "to": SAMPLES,
                        "generator": True})
    return parse_transitions(await conn.binary())[1]


async def workspace(port):
    c = await Conn.open(port)
    await c.request({"type": "open_workspace", "device": "heron"})
    c.workspace_id = (await until(c, of_type("hello")))["workspace_id"]
    await until(c, of_type("log_history"))
    return c


class Builders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"],
                            env={"QUARVEL_SCRIPTS_DIR": os.path.abspath(SCRIPTS)})
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_script_gui_answers_a_fixture_forms_items_page_by_page(self):
        async def body():
            c = await workspace(self.port)
            first = await answer(c, {"type": "script_gui", "id": 1, "file_name": "form_pages.js"}, "script_gui")
            self.assertEqual((first["n_pages"], first["page"], first["error"], first["logs"]), (2, 0, None, []))
            self.assertEqual([(i["id"], i["item_type"], i["page_id"]) for i in first["items"]],
                             [("ch", "ch_selector", 0), ("rate", "engineering_input", 0)])
            rate = first["items"][1]
            # 9600 between 1 and 10e6: prefixes "", k, M; 9.6 k.
            self.assertEqual((rate["combo_items"], rate["value"], rate["engineering_value"], rate["unit"]),
                             (["", "k", "M"], "1", "9.6", "Hz"))
            self.assertEqual(first["items"][0]["def_ch_name"], "SDA")
            self.assertEqual(first["items"][0]["value"], "-1")

            second = await answer(c, {"type": "script_gui", "id": 2, "file_name": "form_pages.js", "page": 1,
                                      "values": [{"id": "rate", "value": "0", "engineering_value": "300"}]},
                                  "script_gui")
            self.assertEqual((second["n_pages"], second["page"], second["error"]), (2, 1, None))
            self.assertEqual([(i["id"], i["item_type"], i["page_id"], i["value"]) for i in second["items"]],
                             [("ch", "ch_selector", 0, "-1"), ("rate", "engineering_input", 0, "0"),
                              ("secret", "hidden_int", 1, "42"), ("mode", "combo", 1, "0")])
            self.assertEqual(second["items"][1]["engineering_value"], "300")
            self.assertEqual(second["items"][3]["combo_items"], ["fast", "slow"])
            [log] = second["logs"]
            self.assertTrue(log.startswith("[info] page 1 on Heron"), log)

            refused = await answer(c, {"type": "script_gui", "id": 3, "file_name": "form_pages.js", "page": 1,
                                       "values": [{"id": "ch", "value": "3"}]}, "script_gui")
            self.assertEqual((refused["page"], refused["error"]), (0, "Channel 3 is taken."))

            built = await answer(c, {"type": "builder_gui", "id": 4, "file_name": "clock_builder.js"}, "script_gui")
            self.assertEqual([i["id"] for i in built["items"]], ["ch", "period"])
            self.assertEqual(built["logs"], ["[info] max 0"])
            await c.close()
        run(body())

    def test_a_builder_fills_a_row_and_each_fill_source_answers(self):
        async def body():
            c = await workspace(self.port)
            # Before the generator has an extent every fill is refused.
            await c.request({"type": "fill_generation_channel", "channel": 0, "source": "low"})
            refusal = await until(c, of_type("error", code="generation"))
            self.assertEqual(refusal, {"type": "error", "id": None, "code": "generation",
                                       "message": "the generation rows have no extent yet: set the generator's memory first"})

            await c.request({"type": "set_generation_layout", "samples": SAMPLES, "sample_rate": RATE})
            g = await generation_when(c, lambda m: m["samples"] == SAMPLES)
            self.assertEqual(g["sample_rate"], RATE)

            result = await answer(c, {"type": "add_builder", "id": 5, "file_name": "clock_builder.js",
                                      "values": [{"id": "ch", "value": "1"}, {"id": "period", "value": "100"}]},
                                  "add_builder_result")
            self.assertEqual(result, {"type": "add_builder_result", "id": 5, "error": None,
                                      "instance_name": "clock_builder.js"})
            g = await generation_when(c, lambda m: any(b["status"] == "built" for b in m["builders"]))
            [b] = g["builders"]
            self.assertEqual((b["file_name"], b["channels"], b["error"]), ("clock_builder.js", [1], None))
            self.assertEqual([ch["last_sample"] for ch in g["channels"]][1], SAMPLES)
            # The row starts high, then the clock changes every 50 samples.
            self.assertEqual(await row(c, 10, 1), [(k * 50, k % 2 == 0) for k in range(SAMPLES // 50)])

            await c.request({"type": "fill_generation_channel", "channel": 2, "source": "high"})
            await generation_when(c, lambda m: True)
            self.assertEqual(await row(c, 11, 2), [(0, True)])
            for channel, source, text in [(0, "Low", 'unknown source "Low"'),
                                          (999, "low", "channel 999 does not exist"),
                                          (0, "capture", "this workspace holds no acquisition to copy")]:
                await c.request({"type": "fill_generation_channel", "channel": channel, "source": source})
                got = await until(c, of_type("error", code="generation"))
                self.assertEqual(got["message"], text)

            await c.request({"type": "start_capture", "samples": 2000, "sample_rate": RATE})
            await until(c, lambda m: m["type"] == "state" and m["state"] in ("done", "error"))
            await c.request({"type": "transitions", "id": 12, "channel": 3, "from": 0, "to": SAMPLES})
            captured = parse_transitions(await c.binary())[1]
            await c.request({"type": "fill_generation_channel", "channel": 3, "source": "capture"})
            await generation_when(c, lambda m: True)
            # Sample for sample: a capture row may hold its first level as an
            # initial level and a change at sample 0, the copy as one level.
            self.assertEqual(await row(c, 13, 3), [t for i, t in enumerate(captured)
                                                   if i + 1 == len(captured) or captured[i + 1][0] != t[0]])
            await c.request({"type": "fill_generation_channel", "channel": 1, "source": "low"})
            await generation_when(c, lambda m: True)
            self.assertEqual(await row(c, 14, 1), [(0, False)])
            await c.close()
        run(body())

    def test_a_builder_survives_a_save_and_a_load(self):
        async def body():
            c = await workspace(self.port)
            await c.request({"type": "set_generation_layout", "samples": SAMPLES, "sample_rate": RATE})
            await answer(c, {"type": "add_builder", "id": 1, "file_name": "clock_builder.js",
                             "values": [{"id": "ch", "value": "1"}, {"id": "period", "value": "100"}]},
                         "add_builder_result")
            await generation_when(c, lambda m: any(b["status"] == "built" for b in m["builders"]))
            built = await row(c, 2, 1)
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "builders.quarv")
                await c.request({"type": "save_workspace", "path": path})
                saved = await until(c, of_type("io_done", op="save"))
                self.assertIsNone(saved["error"])

                d = await Conn.open(self.port)
                await d.request({"type": "load_workspace", "path": path})
                loaded = await d.until(of_type("io_done", op="load"))
                self.assertIsNone(loaded[-1]["error"])
                g = [m for m in loaded if m["type"] == "generation"][-1]
                self.assertEqual(g["samples"], SAMPLES)
                self.assertEqual([(b["file_name"], b["channels"]) for b in g["builders"]],
                                 [("clock_builder.js", [1])])
                self.assertEqual(await row(d, 3, 1), built)
                await d.close()
            await c.close()
        run(body())

    def test_a_builder_that_never_ends_is_stopped_and_the_server_serves_on(self):
        async def body():
            c = await workspace(self.port)
            await c.request({"type": "set_generation_layout", "samples": SAMPLES, "sample_rate": RATE})
            await answer(c, {"type": "add_builder", "id": 1, "file_name": "endless_builder.js", "values": []},
                         "add_builder_result")
            await answer(c, {"type": "add_builder", "id": 2, "file_name": "clock_builder.js",
                             "values": [{"id": "ch", "value": "0"}]}, "add_builder_result")
            g = await generation_when(c, lambda m: any(b["status"] == "built" for b in m["builders"]))
            self.assertEqual([(b["file_name"], b["status"]) for b in g["builders"]],
                             [("endless_builder.js", "building"), ("clock_builder.js", "built")])
            endless = g["builders"][0]["instance_id"]
            # Rebuilding stops the running script and starts it again.
            await c.request({"type": "rebuild_builder", "instance_id": endless})
            await c.request({"type": "remove_builder", "instance_id": endless})
            g = await generation_when(c, lambda m: len(m["builders"]) == 1)
            self.assertEqual(g["builders"][0]["file_name"], "clock_builder.js")
            # A form that never ends is stopped by its deadline; the connection serves on.
            hostile = await answer(c, {"type": "script_gui", "id": 3, "file_name": "endless_form.js"}, "script_gui")
            self.assertEqual(hostile["items"], [])
            self.assertTrue(hostile["error"])
            again = await answer(c, {"type": "script_gui", "id": 4, "file_name": "form_pages.js"}, "script_gui")
            self.assertEqual(again["n_pages"], 2)
            await c.request({"type": "close_workspace", "workspace_id": c.workspace_id})
            listed = await answer(c, {"type": "workspace_list", "id": 5}, "workspaces")
            self.assertNotIn(c.workspace_id, [w["workspace_id"] for w in listed["workspaces"]])
            await c.close()
            self.assertIsNone(self.server.proc.poll())
        run(body())


if __name__ == "__main__":
    server_harness.SERVER = sys.argv.pop(1)
    unittest.main()

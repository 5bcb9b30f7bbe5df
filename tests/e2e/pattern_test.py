"""The pattern generator over a real server: a fixture script's form is shown,
the script is attached with its values, previews as a capture of the
requested length, reads back its configuration, is updated, survives a save
and a load, and is removed; a script that never ends is stopped when its
workspace closes while the server serves on."""

import os
import sys
import tempfile
import unittest

import server_harness
from server_harness import QUIET, Server, free_port
from session_test import WORKSPACE_OPENING, Conn, parse_transitions, run

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts")
CLOCK_HZ = 125000000
SAMPLES = 20000


def changes(entries):
    """The level changes of a row's entries, from low at sample 0."""
    out, level = [], False
    for sample, high in entries:
        if high != level:
            out.append((sample, high))
            level = high
    return out


def of_type(kind):
    return lambda m: m["type"] == kind


class PatternGenerator(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"],
                            env={"QUARVEL_SCRIPTS_DIR": os.path.abspath(SCRIPTS)})
        cls.server.wait_stdout_line()
        cls.dir = tempfile.mkdtemp(prefix="quarvel-pattern-")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    async def workspace(self):
        c = await Conn.open(self.port)
        await c.request({"type": "open_workspace", "device": "ospreys"})
        opening = [await c.json() for _ in WORKSPACE_OPENING]
        # A broadcast may come before the opening: the id is in the message that carries it.
        return c, next(m["workspace_id"] for m in opening if "workspace_id" in m)

    async def transitions(self, c, ch, to, rid):
        await c.request({"type": "transitions", "id": rid, "channel": ch, "from": 0, "to": to})
        got_id, entries = parse_transitions(await c.binary())
        self.assertEqual(got_id, rid)
        return entries

    def test_attach_preview_configure_update_save_load_and_remove(self):
        path = os.path.join(self.dir, "pattern.quarv")

        async def body():
            c, _ = await self.workspace()
            # A capture sets the length and rate a preview is shown at.
            await c.request({"type": "start_capture", "samples": SAMPLES, "sample_rate": CLOCK_HZ})
            got = await c.until(lambda m: m["type"] == "state" and m["state"] in ("done", "error"))
            self.assertEqual(got[-1]["state"], "done", got[-1])
            config = [m for m in got if m["type"] == "capture_config"][-1]
            rate, samples = config["sample_rate"], config["requested_samples"]

            await c.request({"type": "pattern_gui", "id": 1, "file_name": "pattern_steps.js"})
            form = (await c.until(of_type("script_gui")))[-1]
            self.assertEqual((form["id"], form["n_pages"], form["error"]), (1, 1, None))
            self.assertEqual([(i["id"], i["value"]) for i in form["items"]], [("half", "1000"), ("phases", "2")])

            await c.request({"type": "add_pattern", "id": 2, "file_name": "pattern_steps.js",
                             "values": [{"id": "half", "value": "500"}]})
            added = await c.until(of_type("add_pattern_result"))
            self.assertEqual(added[-1], {"type": "add_pattern_result", "id": 2, "error": None,
                                         "instance_name": "Steps of 500"})
            gen = (await c.until(of_type("pattern_generator")))[-1]
            self.assertEqual(gen["generator"], {"instance_id": 1, "file_name": "pattern_steps.js",
                                                "name": "Steps of 500", "enabled": True, "pausable": False,
                                                "paused": False})

            # The endless loop of steps fills exactly the requested length.
            await c.request({"type": "preview_pattern"})
            started = (await c.until(of_type("pattern_preview")))[-1]
            self.assertEqual(started["status"], "started")
            shown = await c.until(of_type("pattern_preview"))
            done = shown[-1]
            self.assertEqual((done["status"], done["error"]), ("done", None), done)
            state = [m for m in shown if m["type"] == "state"][-1]
            self.assertEqual((state["state"], state["last_sample"]), ("done", samples))
            step = 500 * rate // CLOCK_HZ
            ch0 = changes(await self.transitions(c, 0, samples, 10))
            ch1 = changes(await self.transitions(c, 1, samples, 11))
            self.assertEqual(ch0[:4], [(0, True), (step, False), (2 * step, True), (3 * step, False)])
            self.assertEqual(ch1[:2], [(step, True), (2 * step, False)])
            self.assertEqual(ch0[-1][0], (samples - 1) // step * step)
            self.assertEqual(changes(await self.transitions(c, 5, samples, 12)), [])

            await c.request({"type": "pattern_config", "id": 3})
            stored = (await c.until(of_type("script_gui")))[-1]
            self.assertEqual((stored["id"], stored["error"], stored["items"][0]["value"]), (3, None, "500"))

            await c.request({"type": "set_pattern_enabled", "enabled": False})
            await c.until(of_type("pattern_generator"))
            await c.request({"type": "update_pattern", "id": 4, "values": [{"id": "half", "value": "250"}]})
            updated = await c.until(of_type("add_pattern_result"))
            self.assertEqual(updated[-1]["instance_name"], "Steps of 250")
            gen = (await c.until(of_type("pattern_generator")))[-1]["generator"]
            self.assertEqual((gen["name"], gen["enabled"]), ("Steps of 250", False))
            await c.request({"type": "set_generate_on_trigger", "enabled": False})
            self.assertFalse((await c.until(of_type("pattern_generator")))[-1]["generate_on_trigger"])

            await c.request({"type": "save_workspace", "path": path})
            saved = await c.until(lambda m: m["type"] == "io_done" and m["op"] == "save")
            self.assertIsNone(saved[-1]["error"])

            b = await Conn.open(self.port)
            await b.request({"type": "load_workspace", "path": path})
            loaded = await b.until(lambda m: m["type"] == "io_done" and m["op"] == "load")
            self.assertIsNone(loaded[-1]["error"])
            restored = [m for m in loaded if m["type"] == "pattern_generator"][-1]
            self.assertEqual(restored["generator"]["name"], "Steps of 250")
            self.assertEqual((restored["generator"]["enabled"], restored["generate_on_trigger"]), (False, False))
            await b.request({"type": "pattern_config", "id": 5})
            self.assertEqual((await b.until(of_type("script_gui")))[-1]["items"][0]["value"], "250")
            await b.close()

            await c.request({"type": "remove_pattern"})
            gone = (await c.until(of_type("pattern_generator")))[-1]
            self.assertIsNone(gone["generator"])
            await c.request({"type": "update_pattern", "id": 6, "values": []})
            self.assertEqual((await c.until(of_type("add_pattern_result")))[-1]["error"],
                             "no pattern generator attached")
            # Resuming answers through the workspace log.
            await c.request({"type": "resume_pattern"})
            await c.until(lambda m: m["type"] == "log" and
                          "pattern generator: nothing to resume (no generation running)" in m["line"])
            await c.close()

        run(body())

    def test_an_endless_script_is_stopped_when_its_workspace_closes(self):
        async def body():
            c, wid = await self.workspace()
            await c.request({"type": "add_pattern", "id": 1, "file_name": "pattern_endless.js", "values": []})
            self.assertIsNone((await c.until(of_type("add_pattern_result")))[-1]["error"])
            await c.request({"type": "preview_pattern"})
            self.assertEqual((await c.until(of_type("pattern_preview")))[-1]["status"], "started")
            # A second preview while one runs is ignored; the server answers the rest.
            await c.request({"type": "preview_pattern"})
            await c.request({"type": "pattern_config", "id": 2})
            seen = await c.until(of_type("script_gui"))
            self.assertFalse([m for m in seen if m["type"] == "pattern_preview"], seen)
            await c.request({"type": "close_workspace", "workspace_id": wid})

            other, _ = await self.workspace()
            await other.request({"type": "pattern_config", "id": 3})
            self.assertEqual((await other.until(of_type("script_gui")))[-1]["error"], "no pattern generator attached")
            await other.close()
            await c.close()

        run(body())
        self.wait_log("pattern preview [pattern_endless.js]")

    def wait_log(self, text, limit=QUIET):
        import time
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if any(text in line for line in self.server.stderr()):
                return
            time.sleep(0.05)
        self.fail(f"no log line {text!r}")


if __name__ == "__main__":
    server_harness.SERVER = sys.argv.pop(1)
    unittest.main()

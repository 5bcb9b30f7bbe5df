"""The catalogue's 1-Wire and CAN decoders, pattern generator and signal
builder over a real server: a fresh library installs them from the shipped
list by itself; the builder fills a generator row with exactly the PWM it
was asked for; the pattern generator previews its clock and counter; both
decoders run over a demo capture to its end and report their counts."""

import asyncio
import os
import pathlib
import sys
import time
import unittest

import server_harness
from server_harness import Server, free_port
from pattern_test import changes
from session_test import WORKSPACE_OPENING, Conn, capture_moves, parse_transitions, run

CATALOGUE = pathlib.Path(__file__).resolve().parent.parent.parent / "catalogue"
MINE = ["can.js", "clock_counter_pattern.js", "clock_pwm.js", "one_wire.js"]


def of_type(kind, **fields):
    return lambda m: m["type"] == kind and all(m.get(k) == v for k, v in fields.items())


def prefix_index(form, item_id, prefix):
    """The value that picks `prefix` in an engineering input of a form."""
    [item] = [i for i in form["items"] if i["id"] == item_id]
    return str(item["combo_items"].index(prefix))


class CatalogueScripts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.environ.pop("QUARVEL_SCRIPTS_DIR", None)
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"],
                            env={"QUARVEL_SCRIPTS_URL": (CATALOGUE / "script_list.xml").as_uri()})
        cls.server.wait_stdout_line()

        async def installed():
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                c = await Conn.open(cls.port)
                [scripts] = [m for m in c.opening if m["type"] == "scripts"]
                await c.close()
                names = {s["file_name"]: s for s in scripts["scripts"]}
                if all(n in names for n in MINE):
                    return names
                await asyncio.sleep(0.2)
            raise AssertionError("the first run did not install the catalogue")
        cls.library = run(installed())

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_the_first_run_installs_them_with_their_headers(self):
        got = {n: (self.library[n]["name"], self.library[n]["version"]) for n in MINE}
        self.assertEqual(got, {"can.js": ("CAN", "1.1"), "clock_counter_pattern.js": ("Clock, counter and bit pattern", "1.0"),
                               "clock_pwm.js": ("Clock and PWM", "1.0"), "one_wire.js": ("1-Wire", "1.1")})
        for n in MINE:
            self.assertEqual(self.library[n]["origin_url"], (CATALOGUE / n).as_uri())

    def test_the_builder_fills_a_row_with_the_pwm_asked_for(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "heron"})
            for _ in WORKSPACE_OPENING:
                await c.json()
            await c.request({"type": "set_generation_layout", "samples": 1000, "sample_rate": 1000000})
            await c.until(lambda m: m["type"] == "generation" and m["samples"] == 1000)
            await c.request({"type": "builder_gui", "id": 1, "file_name": "clock_pwm.js"})
            form = await c.answer("script_gui", 1)
            self.assertIsNone(form["error"])
            await c.request({"type": "add_builder", "id": 2, "file_name": "clock_pwm.js", "values": [
                {"id": "ch", "value": "1"}, {"id": "kind", "value": "1"}, {"id": "duty", "value": "25"},
                {"id": "freq", "value": prefix_index(form, "freq", "k"), "engineering_value": "100"}]})
            self.assertIsNone((await c.answer("add_builder_result", 2))["error"])
            g = (await c.until(lambda m: m["type"] == "generation" and
                               any(b["status"] in ("built", "error") for b in m["builders"])))[-1]
            [b] = g["builders"]
            self.assertEqual((b["status"], b["channels"], b["error"]), ("built", [1], None))
            await c.request({"type": "transitions", "id": 3, "channel": 1, "from": 0, "to": 1000, "generator": True})
            row = parse_transitions(await c.binary())[1]
            # 100 kHz at 1 MHz: 10 samples a period, 25 % of it rounded to 3.
            self.assertEqual(changes(row), [e for k in range(100) for e in ((10 * k, True), (10 * k + 3, False))])
            await c.close()
        run(body())

    def test_the_pattern_generator_previews_its_clock_and_counter(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "ospreys"})
            for _ in WORKSPACE_OPENING:
                await c.json()
            await c.request({"type": "start_capture", "samples": 20000, "sample_rate": 125000000})
            got = await c.until(lambda m: m["type"] == "state" and m["state"] in ("done", "error"))
            self.assertEqual(got[-1]["state"], "done", got[-1])
            config = [m for m in got if m["type"] == "capture_config"][-1]
            rate, samples = config["sample_rate"], config["requested_samples"]
            await c.request({"type": "pattern_gui", "id": 1, "file_name": "clock_counter_pattern.js"})
            form = await c.answer("script_gui", 1)
            self.assertIsNone(form["error"])
            await c.request({"type": "add_pattern", "id": 2, "file_name": "clock_counter_pattern.js", "values": [
                {"id": "freq", "value": prefix_index(form, "freq", "M"), "engineering_value": "12.5"},
                {"id": "cnt_bits", "value": "1"}]})
            self.assertIsNone((await c.answer("add_pattern_result", 2))["error"])
            await c.request({"type": "preview_pattern"})
            done = (await c.until(lambda m: m["type"] == "pattern_preview" and m["status"] != "started"))[-1]
            self.assertEqual((done["status"], done["error"]), ("done", None), done)
            tick = rate / 125000000
            rows = []
            for ch in range(3):
                await c.request({"type": "transitions", "id": 10 + ch, "channel": ch, "from": 0, "to": samples})
                rows.append(changes(parse_transitions(await c.binary())[1]))
            # 10 ticks a period: the clock rises 5 ticks in, the counter moves at the period's start.
            at = lambda t: round(t * tick)
            self.assertEqual(rows[0][:4], [(at(5), True), (at(10), False), (at(15), True), (at(20), False)])
            self.assertEqual(rows[1][:4], [(at(10), True), (at(20), False), (at(30), True), (at(40), False)])
            self.assertEqual(rows[2][:2], [(at(20), True), (at(40), False)])
            await c.close()
        run(body())

    def test_the_decoders_run_over_a_capture_to_its_end(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "egret"})
            for _ in WORKSPACE_OPENING:
                await c.json()
            await c.request({"type": "start_capture", "samples": 200000, "sample_rate": 250000000})
            await c.until(lambda m: m["type"] == "state" and m["state"] == "done", capture_moves())
            for rid, file_name, name, values in [
                    (1, "can.js", "CAN", [{"id": "ch", "value": "0"}, {"id": "bitrate", "value": "1000000"}]),
                    (2, "one_wire.js", "1-Wire", [{"id": "ch", "value": "1"}])]:
                await c.request({"type": "add_decoder", "id": rid, "file_name": file_name, "values": values})
                self.assertEqual(await c.answer("add_decoder_result", rid),
                                 {"type": "add_decoder_result", "id": rid, "error": None, "instance_name": name})
                # The decoder sees the capture's end and counts what it found.
                line = f"decoder [{name}]: [info] {name}: "
                seen = await c.until(lambda m: m["type"] == "log" and (line in m["line"] or "[error]" in m["line"]))
                self.assertIn(line, seen[-1]["line"])
            await c.close()
        run(body())


if __name__ == "__main__":
    server_harness.SERVER = sys.argv.pop(1) if len(sys.argv) > 1 else server_harness.SERVER
    unittest.main()

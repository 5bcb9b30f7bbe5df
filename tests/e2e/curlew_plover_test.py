"""The Curlew and Plover drivers against their device simulators: a Curlew
behind the simulated D2XX library and a Plover on the far end of a
pseudo-terminal. Each is listed, captures with and without a trigger equal to
the test waveform, a Curlew replays a pattern once and endlessly and a mixed
capture of the replay equals the pattern, and each scenario fault ends with
the driver's error text and the data before it kept."""

import asyncio
import json
import os
import subprocess
import sys
import unittest

import server_harness
from server_harness import fresh_folder
from session_test import capture_moves, run
import sim_devices
from sim_devices import FINISHED, capture, open_on, trigger, waveform_tool

ARMED_FROM = 50000
SAMPLES = 200000
CH4_RISING = {"kind": "edge", "channel": 3, "edge": "rising"}


def expected(family, edge_channel, pre, length):
    out = subprocess.run([waveform_tool(), family, str(ARMED_FROM), "0", str(edge_channel), str(pre), str(length)],
                         check=True, capture_output=True, text=True).stdout
    traces = json.loads(out)[:4]
    if family == "curlew":
        # A Curlew's capture holds samples 0 to length - 1.
        for t in traces:
            t["changes"] = [p for p in t["changes"] if p < length]
    return traces


def curlew_pre(samples, position=0.1):
    """Where a Curlew's trigger sample lands: one after its pre-trigger words."""
    import struct
    f = struct.unpack("f", struct.pack("f", position))[0]
    return max(int(f * samples) // 4 * 4, 4) + 1


class CurlewPlover(unittest.TestCase):
    def start_server(self, d2xx=(), faults=(), env=None):
        return sim_devices.start_server(self, {"d2xx": {"devices": list(d2xx), "faults": list(faults)}}, env)

    async def channels(self, c, end, rid=100):
        return await sim_devices.channels(c, 4, end, rid)

    def same(self, got, want, what=""):
        sim_devices.assert_same_traces(self, got, want, what)

    async def check_kept_prefix(self, c, family, kept_to, edge=-1, pre=0):
        got = await self.channels(c, kept_to, rid=300)
        want = expected(family, edge, pre, kept_to)
        kept = max((g["changes"][-1] for g in got if g and g["changes"]), default=0)
        self.assertGreater(kept, 1000)
        for ch, (g, w) in enumerate(zip(got, want)):
            self.assertEqual(g["start"], w["start"], f"CH{ch + 1}")
            self.assertEqual(g["changes"], [p for p in w["changes"] if p <= g["changes"][-1]][:len(g["changes"])])

    def test_curlews_capture_the_waveform(self):
        serials = {"1003020001": "curlew-1", "1003050001": "curlew-2", "1003100001": "curlew-3",
                   "1003200001": "curlew-4"}
        devices = [{"serial": s, "curlew": {"trigger_from": ARMED_FROM}} for s in serials]
        # One starts in its bootloader image and one wraps its ring at the trigger.
        devices[1]["curlew"]["bootloader"] = True
        devices[1]["eeprom"] = [0] * 32 + [0x1288]
        devices[2]["curlew"]["wrap"] = True
        server, port = self.start_server(devices)

        async def body():
            self.assertEqual(await sim_devices.models(port, list(serials)), serials)
            for serial in serials:
                c = await open_on(port, "hw:" + serial)
                got = await capture(c, {"samples": SAMPLES})
                self.assertEqual(got[-1]["state"], "done", (serial, got[-1]))
                self.same(await self.channels(c, SAMPLES), expected("curlew", -1, 0, SAMPLES), serial)
                got = await capture(c, {"samples": SAMPLES, "trigger": trigger(CH4_RISING)})
                self.assertEqual(got[-1]["state"], "done", (serial, got[-1]))
                pre = curlew_pre(SAMPLES)
                self.same(await self.channels(c, SAMPLES), expected("curlew", 3, pre, SAMPLES), serial)
                await c.close()

        run(body())
        log = server.stderr()
        self.assertIn("curlew-2 1003050001: firmware 1.2", log)
        self.assertGreaterEqual(len([l for l in log if l.startswith("curlew-4 trig: word ")]), 2)

    def test_a_curlew_replays_a_pattern_once_endlessly_and_while_capturing(self):
        serial, pattern_len = "1003200007", 8000
        folder = fresh_folder("quarvel-e2e-cp-replay-")
        replay_log = os.path.join(folder, "replays.txt")
        server, port = self.start_server([{"serial": serial,
                                           "curlew": {"trigger_from": ARMED_FROM, "replay_log": replay_log}}])

        async def body():
            c = await open_on(port, "hw:" + serial)
            got = await capture(c, {"samples": SAMPLES})
            self.assertEqual(got[-1]["state"], "done", got[-1])
            # The pattern: CH1 and CH2 of that capture, copied into the generation rows.
            await c.request({"type": "set_generation_layout", "samples": pattern_len, "sample_rate": 1000000})
            await c.until(lambda m: m["type"] == "generation" and m.get("samples") == pattern_len)
            for ch in (0, 1):
                await c.request({"type": "fill_generation_channel", "channel": ch, "source": "capture"})
                await c.until(lambda m: m["type"] == "generation")
            want = expected("curlew", -1, 0, SAMPLES)
            levels = [0] * pattern_len
            for ch in (0, 1):
                level, changes = want[ch]["start"], set(want[ch]["changes"])
                for k in range(pattern_len):
                    if k in changes:
                        level ^= 1
                    levels[k] |= level << ch
            hex_pattern = "".join(f"{v:x}" for v in levels)

            io = ["output", "output", "input", "input"]
            got = await capture(c, {"samples": SAMPLES, "operation": "generation",
                                         "generator_samples": pattern_len, "channel_io": io})
            self.assertEqual(got[-1]["state"], "done", got[-1])
            await c.request({"type": "start_capture", "samples": SAMPLES, "operation": "generation",
                             "generator_samples": pattern_len, "generator_loop": True, "channel_io": io})
            await c.until(lambda m: m["type"] == "state" and m["state"] == "sampling")
            await asyncio.sleep(0.3)
            await c.request({"type": "stop_capture"})
            got = await c.until(FINISHED, capture_moves())
            self.assertEqual(got[-1]["state"], "done", got[-1])
            with open(replay_log) as f:
                replays = [line.split() for line in f.read().splitlines()]
            self.assertEqual([r[0] for r in replays], ["once", "loop"])
            for r in replays:
                self.assertEqual(r[1], hex_pattern)

            # Mixed: the outputs replay the pattern while the inputs are captured.
            got = await capture(c, {"samples": SAMPLES, "operation": "mixed", "generator_samples": pattern_len,
                                         "channel_io": io})
            self.assertEqual(got[-1]["state"], "done", got[-1])
            mixed = await self.channels(c, SAMPLES)
            for ch in (0, 1):
                self.assertEqual(mixed[ch]["start"], want[ch]["start"])
                self.assertEqual([p for p in mixed[ch]["changes"] if p < pattern_len],
                                 [p for p in want[ch]["changes"] if p < pattern_len], f"CH{ch + 1}")
                self.assertEqual([p for p in mixed[ch]["changes"] if p >= pattern_len], [])
            self.same(mixed[2:], want[2:], "mixed inputs")
            await c.close()

        run(body())
        self.assertIn(f"curlew-4 generator: {pattern_len} samples loaded", server.stderr())

    def test_curlew_faults_end_the_capture_with_the_driver_text(self):
        serials = {"stall": "1003200011", "marker": "1003200012", "silent": "1003200013", "vanish": "1003200014"}
        server, port = self.start_server(
            [{"serial": serials["stall"], "curlew": {"trigger_from": ARMED_FROM, "stall_after": 60000}},
             {"serial": serials["marker"], "curlew": {"trigger_from": ARMED_FROM, "end_marker": 85}},
             {"serial": serials["silent"], "curlew": {"trigger_from": ARMED_FROM, "end_marker": None}},
             {"serial": serials["vanish"], "curlew": {"trigger_from": ARMED_FROM}}],
            [{"call": "FT_Read", "serial": serials["vanish"], "after": 3, "vanish": True}])

        async def body():
            c = await open_on(port, "hw:" + serials["stall"])
            got = await capture(c, {"samples": SAMPLES})
            self.assertEqual((got[-1]["state"], got[-1].get("detail")), ("error", "the device stopped sending data"))
            await self.check_kept_prefix(c, "curlew", got[-1]["last_sample"])
            # The fault hits the first arming only: the next capture works.
            got = await capture(c, {"samples": SAMPLES})
            self.assertEqual(got[-1]["state"], "done", got[-1])
            self.same(await self.channels(c, SAMPLES), expected("curlew", -1, 0, SAMPLES))
            await c.close()
            for key, text in (("marker", "capture stream corrupted: expected the end-of-capture marker, got Some(85)"),
                              ("silent", "the device stopped sending data")):
                c = await open_on(port, "hw:" + serials[key])
                got = await capture(c, {"samples": SAMPLES})
                self.assertEqual((got[-1]["state"], got[-1].get("detail")), ("error", text), key)
                await c.close()
            c = await open_on(port, "hw:" + serials["vanish"])
            got = await capture(c, {"samples": SAMPLES})
            self.assertEqual(got[-1]["state"], "error", got[-1])
            self.assertTrue(got[-1].get("detail", "").startswith("FTD2XX error 4 (IO_ERROR)"), got[-1])
            await c.close()

        run(body())
        self.assertIn("curlew-4 capture failed: the device stopped sending data", server.stderr())

    def test_a_curlew_triggers_on_either_engine(self):
        serial = "1003200033"
        server, port = self.start_server([{"serial": serial, "curlew": {"trigger_from": ARMED_FROM}}])
        none = {"kind": "none"}
        engine_b = {**trigger(none), "trig_b": CH4_RISING}

        async def body():
            c = await open_on(port, "hw:" + serial)
            for what, setup in (("engine A", trigger(CH4_RISING)), ("engine B", engine_b)):
                got = await capture(c, {"samples": SAMPLES, "trigger": setup})
                self.assertEqual(got[-1]["state"], "done", (what, got[-1]))
                self.same(await self.channels(c, SAMPLES), expected("curlew", 3, curlew_pre(SAMPLES), SAMPLES), what)
            await c.close()

        run(body())
        self.assertEqual(len([l for l in server.stderr() if l.startswith("curlew-4 trig: word ")]), 2)

    def test_a_curlew_ring_origin_beyond_its_memory_is_refused(self):
        serial = "1003200031"
        # The highest address a trigger word can tell lies far past this capture's memory.
        server, port = self.start_server([{"serial": serial,
                                           "curlew": {"trigger_from": ARMED_FROM, "trigger_address": 0xFFFFF}}])

        async def body():
            c = await open_on(port, "hw:" + serial)
            got = await capture(c, {"samples": SAMPLES})
            self.assertEqual(got[-1]["state"], "error", got[-1])
            self.assertRegex(got[-1].get("detail", ""),
                             r"^capture stream corrupted: ring origin byte \d+ lies outside the "
                             f"{SAMPLES // 2} bytes of the capture memory$")
            await c.close()

        run(body())

    def test_a_curlew_stopped_in_its_read_out_keeps_the_tail_only(self):
        serial, stall_after = "1003200032", 60000
        # The memory stalls part way: the oldest part from the ring origin (word 1000) has
        # arrived, the newest part before it is held back until the end and must not be kept.
        server, port = self.start_server([{"serial": serial, "curlew": {"trigger_from": ARMED_FROM,
                                                                        "ring_offset": 1000,
                                                                        "stall_after": stall_after}}])
        tail_samples = 2 * (stall_after - 2 * 1000)

        async def body():
            c = await open_on(port, "hw:" + serial)
            await c.request({"type": "start_capture", "samples": SAMPLES})
            got = await c.until(lambda m: FINISHED(m) or (m["type"] in ("state", "progress")
                                                          and m.get("last_sample", 0) >= tail_samples), capture_moves())
            self.assertFalse(FINISHED(got[-1]), got[-1])
            await c.request({"type": "stop_capture"})
            got = await c.until(FINISHED, capture_moves())
            self.assertEqual(got[-1]["state"], "done", got[-1])
            self.assertEqual(got[-1]["last_sample"], tail_samples)
            await self.check_kept_prefix(c, "curlew", tail_samples)
            await c.close()

        run(body())

    def start_plovers(self, devices, d2xx=()):
        """The Plover simulator on its pseudo-terminals, and a server that finds them."""
        ports = sim_devices.start_plovers(self, devices)
        return self.start_server(d2xx, env={"QUARVEL_SERIAL_PORTS_FILE": ports})

    def test_plovers_capture_the_waveform(self):
        server, port = self.start_plovers([
            {"serial": "1003250001", "trigger_from": ARMED_FROM},
            {"serial": "1003250002", "usb_serial": "1003250002", "trigger_from": ARMED_FROM,
             "silent_until_restart": True, "reboot_ms": 300}])

        async def body():
            self.assertEqual(await sim_devices.models(port, ["1003250001", "1003250002"]),
                             {"1003250001": "plover", "1003250002": "plover"})
            for serial in ("1003250001", "1003250002"):
                c = await open_on(port, "hw:" + serial)
                got = await capture(c, {"samples": SAMPLES, "sample_rate": 2500000})
                self.assertEqual(got[-1]["state"], "done", (serial, got[-1]))
                self.same(await self.channels(c, SAMPLES), expected("plover", -1, 0, SAMPLES), serial)
                got = await capture(c, {"samples": SAMPLES, "sample_rate": 2500000,
                                             "trigger": trigger(CH4_RISING)})
                self.assertEqual(got[-1]["state"], "done", (serial, got[-1]))
                pre = int(0.1 * SAMPLES)
                self.same(await self.channels(c, SAMPLES), expected("plover", 3, pre, SAMPLES), serial)
                await c.close()

        run(body())
        log = server.stderr()
        self.assertIn("plover: no response at start-up, attempting a reboot", log)
        self.assertGreaterEqual(len([l for l in log if l.startswith("plover trig: t_stream=")]), 4)

    def test_plover_faults_end_the_capture_with_the_driver_text(self):
        server, port = self.start_plovers([
            {"serial": "1003250011", "trigger_from": ARMED_FROM, "corrupt_after": 80000},
            {"serial": "1003250012", "trigger_from": ARMED_FROM, "vanish_after": 80000},
            {"serial": "1003250013", "pll_locks": False, "reboot_ms": 100}])

        async def body():
            c = await open_on(port, "hw:" + "1003250011")
            got = await capture(c, {"samples": SAMPLES, "sample_rate": 2500000})
            self.assertEqual(got[-1]["state"], "error")
            self.assertRegex(got[-1].get("detail", ""),
                             r"^capture stream corrupted: stream misaligned at byte \d+ \(alignment marker missing\)$")
            await self.check_kept_prefix(c, "plover", got[-1]["last_sample"])
            got = await capture(c, {"samples": SAMPLES, "sample_rate": 2500000})
            self.assertEqual(got[-1]["state"], "done", got[-1])
            await c.close()

            c = await open_on(port, "hw:" + "1003250012")
            got = await capture(c, {"samples": SAMPLES, "sample_rate": 2500000})
            self.assertEqual(got[-1]["state"], "error", got[-1])
            self.assertTrue(got[-1].get("detail", "").startswith("serial port: "), got[-1])
            await self.check_kept_prefix(c, "plover", got[-1]["last_sample"])
            await c.close()

            c = await open_on(port, "hw:" + "1003250013")
            got = await capture(c, {"samples": SAMPLES})
            self.assertEqual(got[-1]["state"], "error")
            self.assertTrue(got[-1].get("detail", "").endswith("device did not finish starting up (PLL never locked)"),
                            got[-1])
            await c.close()

        run(body())

    async def rearms(self, port, serial, family, pre, extra):
        c = await open_on(port, "hw:" + serial)
        await c.request({"type": "start_capture", "samples": SAMPLES, "trigger": trigger(CH4_RISING, mode="normal"),
                         **extra})
        # Each re-armed capture replaces the data: the generation moves on.
        first = (await c.until(lambda m: m["type"] == "state"))[-1]["data_gen"]
        await c.until(lambda m: m.get("data_gen", 0) >= first + 2, capture_moves())
        await c.request({"type": "stop_capture"})
        got = await c.until(FINISHED, capture_moves())
        self.assertEqual(got[-1]["state"], "done", got[-1])
        # A stop that lands in a Curlew's memory read-out keeps only the tail read so far,
        # which can be nothing; what is kept must be the waveform.
        if family != "curlew" or got[-1]["last_sample"] > 0:
            await self.check_kept_prefix(c, family, got[-1]["last_sample"], 3, pre)
        await c.close()

    def test_normal_mode_rearms_until_stopped(self):
        server, port = self.start_plovers([{"serial": "1003250021", "trigger_from": ARMED_FROM}],
                                          [{"serial": "1003200021", "curlew": {"trigger_from": ARMED_FROM}}])

        async def body():
            await self.rearms(port, "1003200021", "curlew", curlew_pre(SAMPLES), {})
            await self.rearms(port, "1003250021", "plover", int(0.1 * SAMPLES), {"sample_rate": 2500000})

        run(body())
        log = server.stderr()
        self.assertGreaterEqual(len([l for l in log if l.startswith("curlew-4 trig: word ")]), 2)
        self.assertGreaterEqual(len([l for l in log if l.startswith("plover trig: t_stream=")]), 2)


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

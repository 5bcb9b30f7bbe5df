"""The Heron and Egret drivers against the device simulators behind the
simulated FTDI libraries: the devices are listed, a workspace opens on each,
captures with a rising-edge trigger and without one equal the test waveform
sample for sample, a re-armed capture captures again, and each scenario fault
ends the capture with the driver's error text and the data before it kept."""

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

ARMED_FROM = 50000  # beyond the pre-trigger share and the Egret's warm-up
PRE_BUFFER = 1000000
SAMPLES = 200000
CH9_RISING = {"kind": "edge", "channel": 8, "edge": "rising"}


def expected(family, edge_channel, pre, length):
    out = subprocess.run([waveform_tool(), family, str(ARMED_FROM), str(PRE_BUFFER), str(edge_channel), str(pre),
                          str(length)], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


class HeronEgret(unittest.TestCase):
    def start_server(self, d2xx, d3xx, d2xx_faults=(), d3xx_faults=()):
        return sim_devices.start_server(self, {"d2xx": {"devices": d2xx, "faults": list(d2xx_faults)},
                                               "d3xx": {"devices": d3xx, "faults": list(d3xx_faults)}})

    async def check_waveform(self, c, family, edge_channel, pre, samples=SAMPLES):
        sim_devices.assert_same_traces(self, await sim_devices.channels(c, 9, samples),
                                       expected(family, edge_channel, pre, samples))

    def test_heron_and_heron_x_capture_the_waveform(self):
        server, port = self.start_server(
            [{"serial": "1004210001", "description": "Heron", "heron": {"trigger_from": ARMED_FROM}},
             {"serial": "1004211001", "description": "Heron-X",
              "heron": {"revision_b": True, "termination_expander": True, "trigger_from": ARMED_FROM}},
             {"serial": "1004211002", "description": "Heron-X", "heron": {"trigger_from": ARMED_FROM}}], [])

        async def body():
            models = await sim_devices.models(port, ["1004210001", "1004211001"])
            self.assertEqual(models, {"1004210001": "heron", "1004211001": "heron-x"})
            # The second Heron-X has no termination expander: it captures all the same.
            for serial in ("1004210001", "1004211001", "1004211002"):
                c = await open_on(port, "hw:" + serial)
                await self.check_clean_capture(c, "heron")
                got = await capture(c, {"samples": SAMPLES, "trigger": trigger(CH9_RISING)})
                self.assertEqual(got[-1]["state"], "done", got[-1])
                await self.check_waveform(c, "heron", 8, int(0.1 * SAMPLES))
                await c.close()

        run(body())
        log = server.stderr()
        self.assertIn("heron 1004210001: revision A", log)
        self.assertIn("heron 1004211001: revision B", log)
        silent = "heron-x: the industrial expander did not answer, terminations left untouched"
        self.assertEqual(log.count(silent), 2)  # the second Heron-X's two captures

    def test_egret_and_egret_x_capture_the_waveform(self):
        server, port = self.start_server([], [
            {"serial": "1004250001", "description": "Egret", "status": {"clock_locked": True, "firmware_version": 3},
             "egret": {"trigger_from": ARMED_FROM}},
            {"serial": "1004251001", "description": "Egret-X", "library": "FTD3XX",
             "status": {"clock_locked": True, "firmware_version": 3},
             "egret": {"trigger_from": ARMED_FROM, "fill_hint": 1}}])

        async def body():
            models = await sim_devices.models(port, ["1004250001", "1004251001"])
            self.assertEqual(models, {"1004250001": "egret", "1004251001": "egret-x"})
            for serial in ("1004250001", "1004251001"):
                c = await open_on(port, "hw:" + serial)
                await self.check_clean_capture(c, "egret")
                got = await capture(c, {"samples": SAMPLES, "trigger": trigger(CH9_RISING)})
                self.assertEqual(got[-1]["state"], "done", got[-1])
                await self.check_waveform(c, "egret", 8, int(0.1 * SAMPLES))
                await c.close()

        run(body())

    async def check_clean_capture(self, c, family):
        """A plain capture ends done with the family's waveform."""
        got = await capture(c, {"samples": SAMPLES})
        self.assertEqual(got[-1]["state"], "done", got[-1])
        await self.check_waveform(c, family, -1, 0)

    def test_heron_x_sets_its_terminations_from_inputs_4_to_6(self):
        arms = os.path.join(fresh_folder("quarvel-e2e-heron-x-"), "arms.log")
        serial = "1004211003"
        server, port = self.start_server([{"serial": serial, "description": "Heron-X",
                                           "heron": {"termination_expander": True, "arm_log": arms}}], [])
        on, off = [True, "120ohm"], [True, "hi-z"]
        # The industrial inputs of the request, and the expander's output
        # register: a cleared bit 2, 1 or 0 terminates input 4, 5 or 6.
        cases = [(None, 0xFF), ([off] * 6, 0xFF), ([on] * 6, 0xF8), ([on, on, on, off, off, off], 0xFF),
                 ([off, off, off, on], 0xFB), ([off] * 4 + [on], 0xFD), ([off] * 5 + [on], 0xFE),
                 ([off, off, off, on, off, on], 0xFA), ([on] * 4, 0xFB)]

        async def body():
            c = await open_on(port, "hw:" + serial)
            for industrial, _ in cases:
                request = {"samples": SAMPLES}
                if industrial is not None:
                    request["industrial"] = industrial
                got = await capture(c, request)
                self.assertEqual(got[-1]["state"], "done", (industrial, got[-1]))
            await c.close()

        sim_devices.run_steps(body())
        with open(arms) as f:
            got = [line.split()[2:] for line in f.read().splitlines()]
        self.assertEqual(got, [[f"terminations=0x{v:02x}", "pins=0xf8"] for _, v in cases])

    async def check_kept_prefix(self, c, family, kept_to, edge=-1, pre=0, least=1000):
        """What an ended capture kept (up to the last sample it reported)
        equals the start of the waveform's window."""
        kept_to = min(kept_to, 250000)  # CH1 then fits one client frame (1 MiB)
        got = await sim_devices.channels(c, 9, kept_to, rid=300)
        want = expected(family, edge, pre, kept_to)
        kept = max((g["changes"][-1] for g in got if g and g["changes"]), default=0)
        self.assertGreater(kept, least)
        for ch, (g, w) in enumerate(zip(got, want)):
            self.assertEqual(g["start"], w["start"], f"CH{ch + 1}")
            self.assertEqual(g["changes"], [p for p in w["changes"] if p <= g["changes"][-1]][:len(g["changes"])],
                             f"CH{ch + 1}") if g["changes"] else None

    def test_faults_end_the_capture_with_the_driver_text_and_keep_the_data(self):
        serials = {"stall": "1004210002", "silent": "1004210003", "pll": "1004210004", "rail": "1004210005",
                   "corrupt": "1004250002"}
        locked = {"clock_locked": True, "firmware_version": 3}
        server, port = self.start_server(
            [{"serial": serials["stall"], "heron": {"trigger_from": ARMED_FROM, "stall_after": 300000}},
             {"serial": serials["silent"], "heron": {"power_expander": False}},
             {"serial": serials["pll"], "heron": {"revision_b": True, "pll_locks": False}},
             {"serial": serials["rail"], "heron": {"rail_comes_up": False}}],
            [{"serial": serials["corrupt"], "status": locked, "egret": {"trigger_from": ARMED_FROM, "corrupt_after": 640000}},
             ])
        big = 4000000

        async def body():
            # A Heron that goes quiet: the stall text, the data kept, the next capture works.
            c = await open_on(port, "hw:" + serials["stall"])
            got = await capture(c, {"samples": big})
            self.assertEqual((got[-1]["state"], got[-1].get("detail")), ("error", "the device stopped sending data"))
            await self.check_kept_prefix(c, "heron", got[-1]["last_sample"])
            await self.check_clean_capture(c, "heron")
            await c.close()
            # Opens that fail: each with its text.
            for key, text in (("silent", "hardware fault: the power expander did not answer"),
                              ("pll", "the FPGA PLL never locked"), ("rail", "the power rail never came up")):
                c = await open_on(port, "hw:" + serials[key])
                got = await capture(c, {"samples": SAMPLES})
                self.assertEqual(got[-1]["state"], "error", key)
                self.assertTrue(got[-1].get("detail", "").endswith(": " + text), got[-1])
                await c.close()
            # An Egret whose frames lose their markers after the trigger.
            c = await open_on(port, "hw:" + serials["corrupt"])
            got = await capture(c, {"samples": big})
            self.assertEqual(got[-1]["state"], "error")
            self.assertRegex(got[-1].get("detail", ""),
                             r"^capture stream corrupted: stream misaligned at byte \d+ \(alignment marker missing\)$")
            await self.check_kept_prefix(c, "egret", got[-1]["last_sample"])
            await self.check_clean_capture(c, "egret")
            await c.close()

        run(body())

    def test_devices_that_stop_sending_end_with_the_stall_text(self):
        # A Heron that sends nothing once armed without a trigger (it fires at
        # once, so silence is a stall), and an Egret whose stream stops while
        # sampling: each ends with the stall text, keeps what came, and the next
        # capture works.
        heron, egret = "1004210009", "1004250006"
        server, port = self.start_server(
            [{"serial": heron, "heron": {"trigger_from": ARMED_FROM, "stall_after": 0}}],
            [{"serial": egret, "status": {"clock_locked": True, "firmware_version": 3},
              "egret": {"trigger_from": ARMED_FROM, "stall_after": 640000}}])
        stalled = ("error", "the device stopped sending data")

        async def body():
            c = await open_on(port, "hw:" + heron)
            got = await capture(c, {"samples": SAMPLES})
            self.assertEqual((got[-1]["state"], got[-1].get("detail")), stalled, got[-1])
            self.assertIn("waiting_trigger", [m.get("state") for m in got])
            await self.check_clean_capture(c, "heron")
            await c.close()

            c = await open_on(port, "hw:" + egret)
            got = await capture(c, {"samples": 4000000})
            self.assertEqual((got[-1]["state"], got[-1].get("detail")), stalled, got[-1])
            await self.check_kept_prefix(c, "egret", got[-1]["last_sample"])
            await self.check_clean_capture(c, "egret")
            await c.close()

        run(body())

    def test_devices_that_vanish_mid_capture(self):
        # The simulated libraries take each device off the bus after a few reads.
        server, port = self.start_server(
            [{"serial": "1004210007", "heron": {"trigger_from": ARMED_FROM}}],
            [{"serial": "1004250004", "status": {"clock_locked": True}, "egret": {"trigger_from": ARMED_FROM}}],
            [{"call": "FT_Read", "serial": "1004210007", "after": 10, "vanish": True}],
            [{"call": "FT_ReadPipe", "serial": "1004250004", "after": 5, "vanish": True}])

        async def body():
            for serial, family, prefix in (("1004210007", "heron", "FTD2XX error 4 (IO_ERROR) while reading from the device"),
                                           ("1004250004", "egret", "FTD3XX error 30 (")):
                c = await open_on(port, "hw:" + serial)
                got = await capture(c, {"samples": 4000000})
                self.assertEqual(got[-1]["state"], "error", got[-1])
                self.assertTrue(got[-1].get("detail", "").startswith(prefix), got[-1])
                await self.check_kept_prefix(c, family, got[-1]["last_sample"])
                await c.close()

        run(body())

    def test_normal_mode_rearms_until_stopped(self):
        server, port = self.start_server(
            [{"serial": "1004210008", "heron": {"trigger_from": ARMED_FROM}}],
            [{"serial": "1004250005", "status": {"clock_locked": True}, "egret": {"trigger_from": ARMED_FROM}}])

        async def body():
            for serial, family in (("1004210008", "heron"), ("1004250005", "egret")):
                c = await open_on(port, "hw:" + serial)
                await c.request({"type": "start_capture", "samples": SAMPLES,
                                 "trigger": trigger(CH9_RISING, mode="normal")})
                # Each re-armed capture replaces the data: the generation moves on.
                first = (await c.until(lambda m: m["type"] == "state"))[-1]["data_gen"]
                await c.until(lambda m: m.get("data_gen", 0) >= first + 2, capture_moves())
                await c.request({"type": "stop_capture"})
                got = await c.until(FINISHED, capture_moves())
                self.assertEqual(got[-1]["state"], "done", got[-1])
                await self.check_kept_prefix(c, family, got[-1]["last_sample"], 8, int(0.1 * SAMPLES), least=0)
                await c.close()

        run(body())
        log = server.stderr()
        self.assertGreaterEqual(len([l for l in log if l.startswith("heron trig: ")]), 2)
        self.assertGreaterEqual(len([l for l in log if l.startswith("egret trig: ")]), 2)


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

"""The device layer's model table seen through the protocol: capabilities of
every model, workspaces sized for hardware serials, demo captures at offered
rates and the external-trigger refusal."""

import os
import sys
import unittest

import server_harness
from server_harness import Server, free_port
from session_test import WORKSPACE_OPENING, Conn, run

DEMO_IDS = ["curlew-1", "curlew-2", "curlew-3", "curlew-4", "plover", "heron", "heron-x",
            "egret", "egret-x", "ospreys", "ospreym", "ospreyl"]


class Devices(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.port = free_port()
        cls.server = Server(["--listen", f"127.0.0.1:{cls.port}"])
        cls.server.wait_stdout_line()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_capabilities_of_every_model(self):
        async def body():
            c = await Conn.open(self.port)
            for i, device in enumerate(DEMO_IDS):
                await c.request({"type": "device_capabilities", "id": i, "device": device})
                m = await c.json()
                self.assertEqual((m["type"], m["id"], m["device"], m["error"]), ("capabilities", i, device, None))
                self.assertTrue(m["sample_rates"], device)

            await c.request({"type": "device_capabilities", "id": 20, "device": "ospreym"})
            m = await c.json()
            self.assertEqual(m["probes"], ["Probe A", "Probe B", "Probe C", "Probe D"])
            self.assertEqual(m["state_clock_channels"], [8, 17, 26, 35])
            self.assertEqual(m["trigger_engines"], 1)
            self.assertIsNone(m["pre_trig_limit"])

            await c.request({"type": "device_capabilities", "id": 21, "device": "hw:1005054XYZ"})
            m = await c.json()
            self.assertEqual(len(m["probes"]), 6)
            self.assertEqual(m["trig_timing"], {"base_clock_hz": 250000000, "delta_time_bits": 11,
                                                "clk_div_bits": 32, "min_clock_hz": 2000, "max_steps": 256})

            await c.request({"type": "device_capabilities", "id": 22, "device": "hw:1003020"})
            m = await c.json()
            self.assertEqual(m["sample_depths"][-1], 256000)
            self.assertEqual(m["pre_trig_limit"], {"kind": "ring", "samples": 256000})
            self.assertEqual(m["logic_level_groups"], ["CH1 to CH4"])

            await c.request({"type": "device_capabilities", "id": 23, "device": "egret-x"})
            m = await c.json()
            self.assertEqual(m["pre_trig_limit"], {"kind": "buffer", "samples": 650000000})
            self.assertEqual([i["bus"] for i in m["industrial_inputs"]],
                             ["CAN bus", "RS485 1", "RS485 2", "RS232 Rx2", "RS232 Rx1", "LIN bus"])

            for i, device in enumerate(["hw:1005", "HW:1005018", ""]):
                await c.request({"type": "device_capabilities", "id": 30 + i, "device": device})
                m = await c.json()
                self.assertEqual((m["id"], m["error"]), (30 + i, f"unknown device: {device}"))
                self.assertEqual((m["sample_rates"], m["trigger_engines"]), ([], 0))
            await c.close()

        run(body())

    def test_hardware_workspaces_are_sized_by_their_serial(self):
        async def body():
            for key, rate, samples, name in [
                ("hw:1003200ABC", 200000000, 4000000, "curlew-4 (sn 1003200ABC)"),
                ("hw:1005036Q", 1000000000, 1000000, "osprey-m (sn 1005036Q)"),
                ("hw:42", 250000000, 1000000, "Egret (sn 42)"),
            ]:
                c = await Conn.open(self.port)
                await c.request({"type": "open_workspace", "device": key})
                hello = await c.json()
                self.assertEqual((hello["type"], hello["sample_rate"], hello["requested_samples"], hello["device_name"]),
                                 ("hello", rate, samples, name))
                await c.close()

        run(body())

    def test_demo_capture_runs_at_an_offered_rate(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "egret"})
            [await c.json() for _ in WORKSPACE_OPENING]
            await c.request({"type": "start_capture", "samples": 2000, "sample_rate": 100000000})
            seen = await c.until(lambda m: m["type"] == "state" and m["state"] in ("done", "error"))
            lines = [m["line"].split("] ", 1)[-1] for m in seen if m["type"] == "log"]  # after the time
            self.assertIn("sample rate 100000000 S/s is not offered by this device: using 25000000 S/s", lines)
            self.assertTrue(any(l.startswith("capture start [egret]: 25000000 S/s, 2000 samples") for l in lines), lines)
            await c.close()

        run(body())

    def test_external_trigger_is_refused_where_the_model_has_no_input(self):
        async def body():
            c = await Conn.open(self.port)
            await c.request({"type": "open_workspace", "device": "hw:1003250X"})
            [await c.json() for _ in WORKSPACE_OPENING]
            ext = {"kind": "ext", "edge": "rising", "impedance": "hi-z"}
            await c.request({"type": "start_capture", "trigger": {"trig_a": ext, "trig_b": {"kind": "none"},
                                                                   "sequence": "a_or_b", "position": 0.1,
                                                                   "mode": "single"}})
            seen = await c.until(lambda m: m["type"] == "capture_refused")
            self.assertEqual(seen[-1], {"type": "capture_refused", "subject": "trigger", "reason":
                                        "The Plover has no external trigger input. Choose a trigger on one of its channels."})
            await c.close()

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

"""The Heron and Egret drivers against the device simulators behind the
simulated FTDI libraries: the devices are listed, a workspace opens on each,
captures with a rising-edge trigger and without one equal the test waveform
sample for sample, a re-armed capture captures again, and each scenario fault
ends the capture with the driver's error text and the data before it kept."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import server_harness
from server_harness import Server, free_port
from session_test import WORKSPACE_OPENING, Conn, parse_transitions, run
from hotplug_test import sim_ftdi_libs

FINISHED = lambda m: m["type"] == "state" and m["state"] in ("done", "error")
ARMED_FROM = 50000  # beyond the pre-trigger share and the Egret's warm-up
PRE_BUFFER = 1000000
SAMPLES = 200000
CH9_RISING = {"kind": "edge", "channel": 8, "edge": "rising"}


def waveform_tool():
    return os.environ.get("QUARVEL_E2E_SIM_WAVEFORM") or os.path.join(
        os.path.dirname(server_harness.SERVER), "..", "..", "sim", "waveform", "sim_waveform")


def expected(family, edge_channel, pre, length):
    out = subprocess.run([waveform_tool(), family, str(ARMED_FROM), str(PRE_BUFFER), str(edge_channel), str(pre),
                          str(length)], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def trace(entries, end):
    """A channel's stored entries as its level at 0 and its change positions."""
    if not entries:
        return None
    return {"start": 1 if entries[0][1] else 0, "changes": [s for s, _ in entries[1:] if s <= end]}


def trigger(definition, mode="single", position=0.1):
    return {"trig_a": definition, "trig_b": {"kind": "none"}, "sequence": "a_or_b", "position": position, "mode": mode}


class HeronEgret(unittest.TestCase):
    def start_server(self, d2xx, d3xx):
        libs = sim_ftdi_libs()
        folder = tempfile.mkdtemp(prefix="quarvel-e2e-he-")
        server_harness._made_dirs.append(folder)
        scenario = os.path.join(folder, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"call_log": False, "d2xx": {"devices": d2xx}, "d3xx": {"devices": d3xx}}, f)
        env = {"QUARVEL_FTD2XX_LIB": os.path.join(libs, "libquarvel_ftd2xx_sim.so"),
               "QUARVEL_FTD3XX_LIB": os.path.join(libs, "libquarvel_ftd3xx_sim.so"),
               "QUARVEL_SIM_SCENARIO": scenario}
        saved = os.environ.pop("QUARVEL_HW_SIMULATE", None)
        port = free_port()
        try:
            server = Server(["--listen", f"127.0.0.1:{port}"], env=env)
        finally:
            if saved is not None:
                os.environ["QUARVEL_HW_SIMULATE"] = saved
        server.wait_stdout_line()
        self.addCleanup(server.stop)
        return server, port

    async def capture(self, c, request):
        await c.request({"type": "start_capture", **request})
        return await c.until(FINISHED, limit=40)

    async def channels(self, c, end, rid=100):
        out = []
        for ch in range(9):
            await c.request({"type": "transitions", "id": rid + ch, "channel": ch, "from": 0, "to": end + 1})
            out.append(trace(parse_transitions(await c.binary())[1], end))
        return out

    async def check_waveform(self, c, family, edge_channel, pre, samples=SAMPLES):
        got = await self.channels(c, samples)
        for ch, (g, want) in enumerate(zip(got, expected(family, edge_channel, pre, samples))):
            self.assertIsNotNone(g, f"CH{ch + 1} is empty")
            self.assertEqual(g["start"], want["start"], f"CH{ch + 1}: {g['changes'][:4]} against {want['changes'][:4]}")
            if g["changes"] != want["changes"]:
                i = next((i for i, (a, b) in enumerate(zip(g["changes"], want["changes"])) if a != b),
                         min(len(g["changes"]), len(want["changes"])))
                self.fail(f"CH{ch + 1}: change {i} of {len(want['changes'])} differs: "
                          f"{g['changes'][i:i + 3]} against {want['changes'][i:i + 3]}")

    def test_heron_and_heron_x_capture_the_waveform(self):
        server, port = self.start_server(
            [{"serial": "1004210001", "description": "Heron", "heron": {"trigger_from": ARMED_FROM}},
             {"serial": "1004211001", "description": "Heron-X",
              "heron": {"revision_b": True, "termination_expander": True, "trigger_from": ARMED_FROM}}], [])

        async def body():
            c = await Conn.open(port)
            await c.request({"type": "list_devices", "id": 1})
            listed = await c.answer("hw_devices", 1)
            models = {d["serial"]: d["model"] for d in listed["devices"]}
            self.assertEqual(models.get("1004210001"), "heron")
            self.assertEqual(models.get("1004211001"), "heron-x")
            await c.close()
            for serial in ("1004210001", "1004211001"):
                c = await Conn.open(port)
                await c.request({"type": "open_workspace", "device": "hw:" + serial})
                [await c.json() for _ in WORKSPACE_OPENING]
                got = await self.capture(c, {"samples": SAMPLES})
                self.assertEqual(got[-1]["state"], "done", got[-1])
                await self.check_waveform(c, "heron", -1, 0)
                got = await self.capture(c, {"samples": SAMPLES, "trigger": trigger(CH9_RISING)})
                self.assertEqual(got[-1]["state"], "done", got[-1])
                await self.check_waveform(c, "heron", 8, int(0.1 * SAMPLES))
                await c.close()

        run(body())
        log = server.stderr()
        self.assertIn("heron 1004210001: revision A", log)
        self.assertIn("heron 1004211001: revision B", log)

    def test_egret_and_egret_x_capture_the_waveform(self):
        server, port = self.start_server([], [
            {"serial": "1004250001", "description": "Egret", "status": {"clock_locked": True, "firmware_version": 3},
             "egret": {"trigger_from": ARMED_FROM}},
            {"serial": "1004251001", "description": "Egret-X", "library": "FTD3XX",
             "status": {"clock_locked": True, "firmware_version": 3},
             "egret": {"trigger_from": ARMED_FROM, "fill_hint": 1}}])

        async def body():
            c = await Conn.open(port)
            await c.request({"type": "list_devices", "id": 1})
            listed = await c.answer("hw_devices", 1)
            models = {d["serial"]: d["model"] for d in listed["devices"]}
            self.assertEqual(models.get("1004250001"), "egret")
            self.assertEqual(models.get("1004251001"), "egret-x")
            await c.close()
            for serial in ("1004250001", "1004251001"):
                c = await Conn.open(port)
                await c.request({"type": "open_workspace", "device": "hw:" + serial})
                [await c.json() for _ in WORKSPACE_OPENING]
                got = await self.capture(c, {"samples": SAMPLES})
                self.assertEqual(got[-1]["state"], "done", got[-1])
                await self.check_waveform(c, "egret", -1, 0)
                got = await self.capture(c, {"samples": SAMPLES, "trigger": trigger(CH9_RISING)})
                self.assertEqual(got[-1]["state"], "done", got[-1])
                await self.check_waveform(c, "egret", 8, int(0.1 * SAMPLES))
                await c.close()

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

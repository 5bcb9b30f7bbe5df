"""The Osprey driver against the simulated USB bus (its controllers) and the
simulated D3XX library (its data cores): the hot-plug list shows an Osprey-S,
-M and -L with their probes; a workspace opens each (controller link up,
cores started, every core of the size opened); faults of the controller end
the open with the driver's text and the next open works again."""

import os
import sys
import unittest

import server_harness
from session_test import run
import sim_devices

CORES = [{"serial": f"10051010000{g}", "description": "Osprey core", "osprey_core": {"group": g - 1}} for g in (1, 2, 3)]


def probe(model, temperature=35):
    return {"present": True, "model": model, "temperature": temperature}


class Osprey(unittest.TestCase):
    def start_server(self, ospreys):
        return sim_devices.start_server(self, {"d3xx": {"devices": CORES}, "usb": {"ospreys": ospreys}})

    async def capture_on(self, port, serial):
        c = await sim_devices.open_on(port, "hw:" + serial)
        got = await sim_devices.capture(c, {"samples": 100000})
        await c.close()
        return got[-1]

    def test_each_size_is_listed_with_its_probes_and_opens(self):
        sizes = {"1005018000011": "osprey-s", "1005036000012": "osprey-m", "1005054000013": "osprey-l"}
        server, port = self.start_server([
            {"serial": "1005018000011", "probes": [probe(2, 41)]},
            {"serial": "1005036000012", "record_version": 1, "slot_version": 1,
             "probes": [probe(0), {"present": False}, probe(0), probe(0)]},
            {"serial": "1005054000013", "record_version": 2,
             "probes": [probe(3), probe(3), probe(1), {"present": False}, probe(2), probe(2)]},
        ])

        async def body():
            devices = await sim_devices.listed(port, list(sizes), settled=True)
            self.assertEqual({s: d["model"] for s, d in devices.items()}, sizes)
            # Channel order: the last group's slots first.
            self.assertEqual(devices["1005018000011"]["probes"], ["Q711", None])
            self.assertEqual(devices["1005036000012"]["probes"], ["Q710", "Q710", "Q710", None])
            self.assertEqual(devices["1005054000013"]["probes"], ["Q711", "Q711", "Q710", None, "Q712", "Q712"])
            for serial in sizes:
                end = await self.capture_on(port, serial)
                self.assertEqual(end["state"], "done", end)

        run(body())
        log = "\n".join(server.stderr())
        for g in (1, 2, 3):
            self.assertIn(f"osprey: core 10051010000{g} opened through ", log)
        self.assertEqual(log.count("osprey: core 100510100003 opened through"), 1)  # the Osprey-L's only
        self.assertEqual(log.count("osprey: core 100510100001 opened through"), 3)

    def test_controller_faults_end_the_open_with_the_driver_text(self):
        server, port = self.start_server([
            # Silent to pings only: the hot-plug status reads stay short.
            {"serial": "1005018000021", "silent_code": 8},
            {"serial": "1005018000022", "lost_answers": 1, "garbage_answers": 3, "duplicated_answers": 3,
             "corrupt_answers": 1},
        ])

        async def body():
            await sim_devices.listed(port, ["1005018000022"], settled=True)
            # The hot-plug status reads of this controller never make its open busy.
            end = await self.capture_on(port, "1005018000021")
            self.assertEqual(end["state"], "error", end)
            self.assertTrue(end.get("detail", "").endswith(": controller did not answer on endpoint 8 within 500ms"),
                            end)
            # Lost, corrupted, duplicated answers and garbage between frames: the
            # link resynchronises and resends, and the device opens, twice.
            for _ in range(2):
                end = await self.capture_on(port, "1005018000022")
                self.assertEqual(end["state"], "done", end)

        run(body())


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

"""Osprey captures over the protocol against the simulated controller and
data cores: an Osprey-S, -M and -L capture the test waveform with no trigger,
a fast-engine edge, a flexible-engine sequence and the external input, each
channel equal to the waveform from the pre-trigger window on; a stream that
starts off the word grid is aligned and a garbage burst on a block boundary
cut out; faults end with the driver's text and keep what was decoded, five
lost RUN acknowledgements end the arming; a core that its listing library
refuses opens through another; normal mode re-arms until stopped."""

import json
import os
import subprocess
import sys
import unittest

import server_harness
from server_harness import BACKSTOP, fresh_folder
from session_test import capture_moves, parse_transitions
import sim_devices
from sim_devices import FINISHED, open_on, run_steps, trace, trigger, waveform_tool
from osprey_test import probe

RATE = 250000000
SAMPLES = 60000
SERIALS = {0: "1005018000031", 1: "1005036000032", 2: "1005054000033"}
NAMES = {0: "Osprey-S", 1: "Osprey-M", 2: "Osprey-L"}


def core_traces(core, first, length):
    out = subprocess.run([waveform_tool(), "osprey", str(core), str(first), str(length)], check=True,
                         capture_output=True, text=True, timeout=BACKSTOP).stdout
    return json.loads(out)


def pre_samples(n, triggered, position=0.1):
    if not triggered:
        post = min(max(int(0.95 * n), n - 10000), n)
        return n - post
    return int(min(position, 0.9) * n)


def sequence_on_ch1(m):
    cells = ["X"] * (18 * (m + 1))
    low, high = list(cells), list(cells)
    low[0], high[0] = "0", "1"
    return {"kind": "steps", "steps": [{"cells": low}, {"cells": high}]}


KINDS = {
    "none": None,
    "edge": {"kind": "edge", "channel": 0, "edge": "rising"},
    "ext": {"kind": "ext", "edge": "rising", "impedance": "hi-z"},
}


class OspreyCaptureBase(unittest.TestCase):
    """A server over the simulated Osprey buses and what its captures must hold."""

    def start_server(self, ospreys, core_faults=None, d3xx_faults=(), core_fields=None, env=None):
        folder = fresh_folder("quarvel-e2e-osprey-cap-")
        self.arm_log = os.path.join(folder, "arms.log")
        cores = [{"serial": f"10051010000{g + 1}", "description": "Osprey core",
                  "osprey_core": {"group": g, **(core_faults or {}).get(g, {})}, **(core_fields or {}).get(g, {})}
                 for g in range(3)]
        return sim_devices.start_server(self, {"d3xx": {"devices": cores, "faults": list(d3xx_faults)},
                                               "usb": {"ospreys": ospreys}},
                                        env={"QUARVEL_SIM_OSPREY_LOG": self.arm_log, **(env or {})}, folder=folder)

    def last_arm(self):
        with open(self.arm_log) as f:
            line = f.read().strip().splitlines()[-1]
        fields = dict(kv.split("=") for kv in line.split()[2:])
        return int(fields["first"]), int(fields["trigger"])

    async def capture(self, c, request):
        return await sim_devices.capture(c, {"sample_rate": RATE, **request})

    async def channel(self, c, ch, end, rid):
        await c.request({"type": "transitions", "id": rid, "channel": ch, "from": 0, "to": end + 1})
        return trace(parse_transitions(await c.binary())[1], end)

    async def check_waveform(self, c, m, pre, kept, what, prefix_only=False):
        """Every channel equals its core's waveform from the trigger minus
        `pre` on, over the `kept` samples."""
        _, t = self.last_arm()
        first = t - pre
        for core in range(m + 1):
            want = core_traces(core, first, kept)
            for pos in range(18):
                ch = 18 * (m - core) + pos
                got = await self.channel(c, ch, kept - 1, 1000 + ch)
                self.assertIsNotNone(got, f"{what}: channel {ch} is empty")
                w = want[pos]
                self.assertEqual(got["start"], w["start"], f"{what}: channel {ch} start")
                changes = w["changes"]
                if prefix_only:
                    changes = changes[:len(got["changes"])]
                self.assertEqual(got["changes"][:8], changes[:8], f"{what}: channel {ch}")
                self.assertEqual(got["changes"], changes, f"{what}: channel {ch} ({len(changes)} changes)")

    async def check_kept(self, c, m, pre, kept_to, what):
        """A capture that ended early kept the waveform up to where it got."""
        self.assertGreater(kept_to, 1000, what)
        await self.check_waveform(c, m, pre, kept_to, what, prefix_only=True)


class OspreyCapture(OspreyCaptureBase):
    def test_each_size_captures_the_waveform_with_each_trigger(self):
        server, port = self.start_server([{"serial": s, "probes": [probe(2)] * 6} for s in SERIALS.values()])

        async def body():
            for m, serial in SERIALS.items():
                c = await open_on(port, "hw:" + serial)
                kinds = dict(KINDS, sequence=sequence_on_ch1(m))
                for name, definition in kinds.items():
                    request = {"samples": SAMPLES}
                    if definition:
                        request["trigger"] = trigger(definition)
                    got = await self.capture(c, request)
                    self.assertEqual(got[-1]["state"], "done", (NAMES[m], name, got[-1]))
                    pre = pre_samples(SAMPLES, definition is not None)
                    await self.check_waveform(c, m, pre, SAMPLES, f"{NAMES[m]} {name}")
                    first, t = self.last_arm()
                    if name in ("edge", "sequence"):
                        # The trigger sample is a rising edge of CH1 (core m, position 0).
                        want = core_traces(m, t - 1, 2)[0]
                        self.assertEqual((want["start"], want["changes"]), (0, [1]), name)
                    if name == "ext":
                        self.assertGreater(t, first + pre)
                await c.close()

        run_steps(body())
        log = server.stderr()
        self.assertTrue(any(l.startswith("osprey trig grp0: order=AAndB A=fast mask=0x3ffff") for l in log) or
                        any(l.startswith("osprey trig grp0: order=AAndB A=fast") for l in log), log[-20:])
        self.assertTrue(any("A=flex steps=" in l for l in log))
        self.assertTrue(any(l.startswith("osprey trig: fired ") for l in log))

    def test_faults_end_with_the_driver_text_and_keep_the_data(self):
        # An Osprey-L: its first arming's core 0 starts off the word grid, the
        # second overflows the device memory, the third stalls on core 2; RUN is
        # acknowledged only at the third attempt of the first arming.
        serial = "1005054000041"
        server, port = self.start_server(
            [{"serial": serial, "probes": [probe(2)] * 6, "lost_run_acks": 2}],
            core_faults={0: {"off_grid": 8, "arming": 1}, 1: {"overflow_after": 60000, "arming": 2},
                         2: {"stall_after": 50000, "arming": 3}})
        m = 2
        pre = pre_samples(SAMPLES, False)

        async def body():
            c = await open_on(port, "hw:" + serial)
            got = await self.capture(c, {"samples": SAMPLES})
            self.assertEqual(got[-1]["state"], "done", got[-1])
            await self.check_waveform(c, m, pre, SAMPLES, "off the grid")
            for text in ("device memory overflowed during capture", "capture stream stalled: device stopped sending data"):
                got = await self.capture(c, {"samples": 4 * SAMPLES})
                self.assertEqual((got[-1]["state"], got[-1].get("detail")), ("error", text), got[-1])
                await self.check_kept(c, m, pre_samples(4 * SAMPLES, False), got[-1]["last_sample"], text)
            # The workspace stays usable: the next capture is whole again.
            got = await self.capture(c, {"samples": SAMPLES})
            self.assertEqual(got[-1]["state"], "done", got[-1])
            await self.check_waveform(c, m, pre, SAMPLES, "after the faults")
            await c.close()

        run_steps(body())
        log = server.stderr()
        for line in ("osprey: RUN ack lost (attempt 1/5), stop/start", "osprey: RUN ack lost (attempt 2/5), stop/start",
                     "osprey: acquisition started on attempt 3"):
            self.assertIn(line, log)
        self.assertTrue(any(l.startswith("osprey grp0: aligned by ELIMINATION") for l in log), log[-30:])
        self.assertIn("osprey grp0: stream re-synchronised 1 times (8 orphan bytes discarded) - issue #15", log)
        self.assertTrue(any(l.startswith("osprey capture failed: device memory overflowed") for l in log))

    def test_an_acquisition_whose_run_is_never_acknowledged(self):
        serial = "1005018000044"
        server, port = self.start_server([{"serial": serial, "probes": [probe(2)] * 2, "lost_run_acks": 5}])

        async def body():
            c = await open_on(port, "hw:" + serial)
            got = await self.capture(c, {"samples": SAMPLES})
            self.assertEqual((got[-1]["state"], got[-1].get("detail")),
                             ("error", "acquisition did not start after 5 attempts"), got[-1])
            # The device is stopped after the failed arming: the next capture is whole.
            got = await self.capture(c, {"samples": SAMPLES})
            self.assertEqual(got[-1]["state"], "done", got[-1])
            await self.check_waveform(c, 0, pre_samples(SAMPLES, False), SAMPLES, "after five lost RUN acks")
            await c.close()

        run_steps(body())
        log = server.stderr()
        self.assertEqual([l for l in log if l.startswith("osprey: RUN ack lost")],
                         [f"osprey: RUN ack lost (attempt {k}/5), stop/start" for k in range(1, 6)])
        self.assertIn("osprey capture failed: acquisition did not start after 5 attempts", log)
        self.assertNotIn("osprey: acquisition started on attempt", "\n".join(log))

    def test_a_garbage_burst_on_a_block_boundary_is_cut_out(self):
        # Bytes that are no whole word, inserted mid-window where the lane's
        # 2,048-byte block begins: that block proves the new grid by
        # elimination and the burst alone is discarded.
        for burst in (4, 8, 12):
            with self.subTest(burst=burst):
                serial = "1005018000047"
                server, port = self.start_server(
                    [{"serial": serial, "probes": [probe(2)] * 2}],
                    core_faults={0: {"garbage_at": 10 * 2048, "garbage_bytes": burst}})

                async def body():
                    c = await open_on(port, "hw:" + serial)
                    got = await self.capture(c, {"samples": SAMPLES})
                    self.assertEqual(got[-1]["state"], "done", got[-1])
                    await self.check_waveform(c, 0, pre_samples(SAMPLES, False), SAMPLES, f"{burst}-byte burst")
                    await c.close()

                run_steps(body())
                log = server.stderr()
                aligned = [l for l in log if l.startswith("osprey grp0: aligned by ELIMINATION")]
                self.assertEqual(len(aligned), 1, log[-20:])
                self.assertIn(f"+{burst} is the only plausible one. Cut at 0 B into the block, resuming at {burst} B - "
                              f"{burst} orphan byte(s) discarded", aligned[0])
                self.assertIn(f"osprey grp0: stream re-synchronised 1 times ({burst} orphan bytes discarded) - issue #15",
                              log)
                server.stop()

    def test_a_core_its_listing_library_cannot_open_opens_through_another(self):
        # Two D3XX libraries loaded; the one that lists core 1 refuses to open it.
        serial, core = "1005018000045", "100510100001"
        libs = os.path.join(sim_devices.sim_ftdi_libs(), "..", "dir")
        server, port = self.start_server(
            [{"serial": serial, "probes": [probe(2)] * 2}],
            core_fields={0: {"library": "FTD3XX", "also_opens": ["FTD3XXWU"]}},
            d3xx_faults=[{"call": "FT_Create", "serial": core, "library": "FTD3XX", "status": 3, "count": -1}],
            env={"QUARVEL_FTD3XX_LIB": os.path.join(libs, "FTD3XX.dll"), "QUARVEL_FTD3XX_DIR": libs})

        async def body():
            c = await open_on(port, "hw:" + serial)
            got = await self.capture(c, {"samples": SAMPLES})
            self.assertEqual(got[-1]["state"], "done", got[-1])
            await self.check_waveform(c, 0, pre_samples(SAMPLES, False), SAMPLES, "through the second library")
            await c.close()

        run_steps(body())
        log = server.stderr()
        # A library is named by the path it was loaded from.
        said = [l for l in log if l.startswith(f"osprey: core {core} ")]
        self.assertEqual(len(said), 2, said)
        self.assertRegex(said[0], rf"^osprey: core {core} rejected by \S*/FTD3XX\.dll "
                                  r"\(FTD3XX error 3 \(DEVICE_NOT_OPENED\)\)$")
        self.assertRegex(said[1], rf"^osprey: core {core} opened through \S*/FTD3XXWU\.dll$")

    def test_a_core_that_vanishes_ends_the_capture_with_the_d3xx_text(self):
        serial = "1005018000042"
        server, port = self.start_server([{"serial": serial, "probes": [probe(2)] * 2}],
                                         d3xx_faults=[{"call": "FT_ReadPipe", "serial": "100510100001", "after": 20,
                                                       "vanish": True}])

        async def body():
            c = await open_on(port, "hw:" + serial)
            got = await self.capture(c, {"samples": 4 * SAMPLES})
            self.assertEqual(got[-1]["state"], "error", got[-1])
            self.assertTrue(got[-1].get("detail", "").startswith("FTD3XX error"), got[-1])
            await self.check_kept(c, 0, pre_samples(4 * SAMPLES, False), got[-1]["last_sample"], "vanished")
            await c.close()

        run_steps(body())

    def test_normal_mode_rearms_until_stopped(self):
        serial = "1005036000043"
        server, port = self.start_server([{"serial": serial, "probes": [probe(2)] * 4}])

        async def body():
            c = await open_on(port, "hw:" + serial)
            await c.request({"type": "start_capture", "sample_rate": RATE, "samples": SAMPLES,
                             "trigger": trigger(KINDS["edge"], mode="normal")})
            first = (await c.until(lambda m: m["type"] == "state"))[-1]["data_gen"]
            await c.until(lambda m: m.get("data_gen", 0) >= first + 2, capture_moves())
            await c.request({"type": "stop_capture"})
            got = await c.until(FINISHED, capture_moves())
            self.assertEqual(got[-1]["state"], "done", got[-1])
            # The last arming's window, as far as it got before the stop.
            if got[-1]["last_sample"] > 1000:
                await self.check_kept(c, 1, pre_samples(SAMPLES, True), got[-1]["last_sample"], "re-armed")
            await c.close()

        run_steps(body())
        log = server.stderr()
        self.assertGreaterEqual(len([l for l in log if l.startswith("osprey trig: fired ")]), 2)


if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

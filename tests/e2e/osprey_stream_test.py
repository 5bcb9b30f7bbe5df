"""Osprey streams end to end against the simulated cores: bytes lost inside a
block of a stream paced at the sample rate decode as sample counts no device
reaches and end the capture with the frame-grid text, keeping what came
before; a pre-trigger part of more changes than the history holds keeps the
last 8,000,000; the sync words of the first group reach a decoder as the
capture's sync steps, those of another group do not."""

import json
import os
import subprocess
import sys
import unittest

import server_harness
from server_harness import BACKSTOP
from sim_devices import open_on, run_steps, trigger, waveform_tool
from osprey_capture_test import KINDS, OspreyCaptureBase, core_traces, pre_samples
from osprey_test import probe

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts")
HISTORY = 8000000


class OspreyStream(OspreyCaptureBase):
    def test_bytes_lost_inside_a_block_lose_the_frame_grid(self):
        # Four bytes inserted mid-block every 64 KiB: until the next block is
        # cut back onto the grid, the words are decoded shifted and their
        # idle counts run far ahead of what 5 MHz makes in the time taken.
        serial, rate, samples = "1005018000048", 5000000, 1000000000
        burst_at = 65 * 1024
        server, port = self.start_server(
            [{"serial": serial, "probes": [probe(2)] * 2}],
            core_faults={0: {"paced": True, "garbage_at": burst_at, "garbage_bytes": 4, "garbage_every": 65536}})

        async def body():
            c = await open_on(port, "hw:" + serial)
            got = await self.capture(c, {"sample_rate": rate, "samples": samples})
            self.assertEqual(got[-1]["state"], "error", got[-1])
            self.assertRegex(got[-1].get("detail", ""),
                             rf"^group 0: stream decoded \d+ samples in \d+ ms at {rate} Hz, which the device "
                             r"cannot have produced - the frame grid is lost$")
            # Data words only, and the trigger word of the capture's start, before the first burst.
            await self.check_kept(c, 0, pre_samples(samples, False), 7 * (burst_at // 16 - 2), "before the burst")
            await c.close()

        run_steps(body())
        log = server.stderr()
        self.assertTrue(any(l.startswith("osprey capture failed: group 0: stream decoded ") for l in log), log[-20:])

    def test_a_pre_trigger_part_beyond_the_history_keeps_its_last_changes(self):
        # An edge at position 0.875 of 16,000,000 samples: 14,000,000 before
        # the trigger, with more changes than the history holds.
        serial, samples, pre = "1005018000049", 16000000, 14000000
        server, port = self.start_server([{"serial": serial, "probes": [probe(2)] * 2}])

        async def body():
            c = await open_on(port, "hw:" + serial)
            got = await self.capture(c, {"samples": samples, "trigger": trigger(KINDS["edge"], position=0.875)})
            self.assertEqual(got[-1]["state"], "done", got[-1])
            _, t = self.last_arm()
            origin = t - pre
            out = subprocess.run([waveform_tool(), "osprey-history", "0", str(origin), str(t), str(HISTORY)],
                                 check=True, capture_output=True, text=True, timeout=BACKSTOP).stdout
            kept = json.loads(out)
            self.assertGreater(kept["changes"], HISTORY)
            # Up to the oldest change kept each channel holds the level it had
            # just before it; from there on the waveform. The slow channels
            # first: they show a history kept whole in a small reply.
            base, span = kept["kept_from"] - 1, 4000
            shift = base - origin
            want = core_traces(0, base, span)
            for ch in reversed(range(18)):
                got = await self.channel(c, ch, shift + span - 1, 2000 + ch)
                self.assertIsNotNone(got, f"channel {ch} is empty")
                self.assertEqual((got["start"], got["changes"]),
                                 (want[ch]["start"], [x + shift for x in want[ch]["changes"]]), f"channel {ch}")
            await c.close()

        run_steps(body())

    def test_the_first_groups_sync_words_are_the_captures_sync_steps(self):
        # An Osprey-M: group 0 sends a sync level of half period 1,200
        # samples, group 1 one of 700 that is no step of the capture.
        serial, samples, half = "1005036000050", 60000, 1200
        server, port = self.start_server([{"serial": serial, "probes": [probe(2)] * 4}],
                                         core_faults={0: {"sync_every": half}, 1: {"sync_every": 700}},
                                         env={"QUARVEL_SCRIPTS_DIR": os.path.abspath(SCRIPTS)})
        level = lambda s: (s // half) & 1

        async def body():
            c = await open_on(port, "hw:" + serial)
            # Without a trigger the window starts where the stream does; the
            # external input fires 12,345 samples after the pre-trigger part,
            # so the stream's steps before the window are not the capture's,
            # and a level high at its start is no step.
            for n, definition in enumerate((None, KINDS["ext"])):
                request = {"samples": samples}
                if definition:
                    request["trigger"] = trigger(definition)
                got = await self.capture(c, request)
                self.assertEqual(got[-1]["state"], "done", got[-1])
                first, t = self.last_arm()
                origin = t - pre_samples(samples, definition is not None)
                # The level is low before the stream's first sample.
                want, was = [], 0
                for s in range(first, origin + samples):
                    if level(s) != was and s >= origin:
                        want.append((s - origin, str(level(s))))
                    was = level(s)
                self.assertTrue(want and (want[0][0] == 0) == (definition is None), want[:2])
                await c.request({"type": "add_decoder", "id": 10 * n + 1, "file_name": "oci_sync.js", "values": []})
                iid = (await c.until(lambda m: m["type"] == "decode_progress" and m["done"]))[-1]["instance_id"]
                await c.request({"type": "items_page", "id": 10 * n + 2, "offset": 0, "count": 2048})
                rows = (await c.until(lambda m: m["type"] == "item_rows"))[-1]["items"]
                # A step on the window's last sample may be past the last block read.
                self.assertEqual([(r["start"], r["content"]) for r in rows if r["start"] < samples and
                                  r["instance_id"] == iid], want, definition)
                await c.request({"type": "remove_decoder", "instance_id": iid})
            await c.close()

        run_steps(body())

if __name__ == "__main__":
    server_harness.SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
